// Compiled only to make the precompiled headers of a folder of tests.
