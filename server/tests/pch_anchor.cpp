// Compiled only to make the precompiled headers of the server's tests.
