/* Linked into the sanitized stub only: a report ends it with status 86,
 * which no case expects (the stub's own failures are 1 to 3), and leaks are
 * not looked for in a program that ends right after its work (the fuzz
 * target looks for them in the reader). Built in, because the stub runs
 * under environments the tests set up themselves. */
const char* __asan_default_options(void) { return "detect_leaks=0:exitcode=86"; }
const char* __ubsan_default_options(void) { return "print_stacktrace=1:exitcode=86"; }
