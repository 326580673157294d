# Sources of a library compiled in batches of eight, each batch as one file:
# the Qt, QCoro and standard templates they share are instantiated and
# optimised once per batch instead of once per file (about a third less
# compile time for the core library). A developer who rebuilds one file
# again and again can turn it off.
option(HALVANE_UNITY_BUILD "Compile the libraries' sources in batches" ON)

# halvane_batch(TARGET): compile TARGET's sources in batches.
function(halvane_batch target)
  if(HALVANE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A batch includes each source file, so GCC takes a type of a file's
    # anonymous namespace, used in that file's own classes and coroutine
    # frames, for one declared in a header; each file is still included once.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
