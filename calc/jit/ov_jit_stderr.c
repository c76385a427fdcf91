/* Debian's asmjit is a static library built as position-dependent code: a shared object
   (the shared evaluation library, the Python module) can hold it only if every address it
   takes is known when the object is linked. The one that is not is the C library's stderr
   (asmjit's debug output), so the object binds that name to a variable of its own, hidden
   from every other object, and copies the C library's stream into it when it is loaded. */
#include <dlfcn.h>

__attribute__((visibility("hidden"))) void* stderr = 0;

__attribute__((constructor)) static void ov_BindStderr(void) {
    void** libc = (void**)dlsym(RTLD_DEFAULT, "stderr");
    if (libc) stderr = *libc;
}
