// Linked into every test program of a sanitized build.
//
// The leak checker's tracking of dynamically allocated thread-local storage misreads the blocks
// of libraries loaded with dlopen (the bridge and client libraries' thread-local texts) and
// crashes at exit; those blocks stay reachable through the thread's own storage anyway.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
