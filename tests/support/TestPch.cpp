// Compiles tests/support/TestPch.h once; every test program reuses the result.
