// The object the test programs' precompiled GoogleTest header is built with.
