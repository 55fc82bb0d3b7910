// The program that owns the test programs' precompiled GoogleTest headers; it runs no test.
