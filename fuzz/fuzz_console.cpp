// The console fed any stream of keys and lines through its piped input, to the end of
// the input. Each input runs in a forked child, since the console keeps its state in
// globals and ends the program at the end of its input; the child hands its coverage
// counters back, so that libFuzzer steers by the console's code as if it ran here. The
// child must end with status 0, and the printer file PRN may hold no more listings than
// the input has D keys.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "platform/ov_printer.h"

int ov_test_main(int argc, char** argv); // the console's main, renamed for this target

// libFuzzer reads the counters in this section as features of their own: the child's
// counters arrive here. Only libFuzzer reads them, hence used.
constexpr std::size_t kMaxCounters = 1 << 16;
extern "C" {
__attribute__((used, section("__libfuzzer_extra_counters")))
uint8_t ov_fuzz_child_counters[kMaxCounters] = {};
}

namespace {

using fuzz::Fail;

constexpr unsigned kChildSeconds = 20; // a console that stops reading its input hangs
constexpr const char* kListingTitle = "Vello/1      ";

// The program's inline coverage counters: the section the compiler puts them in, found
// in the program's own file (naming the section's bounds in code would change how the
// linker places it).
struct Counters {
    uint8_t* begin = nullptr;
    std::size_t size = 0;
};
Counters g_counters;

int ProgramBias(dl_phdr_info* info, std::size_t, void* bias) {
    *static_cast<ElfW(Addr)*>(bias) = info->dlpi_addr;
    return 1; // the first object is the program itself
}

Counters FindCounters() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ElfW(Ehdr) eh;
    if (elf.size() < sizeof eh) return {};
    std::memcpy(&eh, elf.data(), sizeof eh);
    std::vector<ElfW(Shdr)> sections(eh.e_shnum);
    if (eh.e_shoff + eh.e_shnum * sizeof(ElfW(Shdr)) > elf.size() || eh.e_shstrndx >= eh.e_shnum)
        return {};
    std::memcpy(sections.data(), elf.data() + eh.e_shoff, eh.e_shnum * sizeof(ElfW(Shdr)));
    const ElfW(Shdr)& names = sections[eh.e_shstrndx];
    ElfW(Addr) bias = 0;
    dl_iterate_phdr(ProgramBias, &bias);
    for (const ElfW(Shdr) & sh : sections) {
        if (names.sh_offset + sh.sh_name >= elf.size()) continue;
        if (std::strcmp(elf.c_str() + names.sh_offset + sh.sh_name, "__sancov_cntrs") == 0)
            return {reinterpret_cast<uint8_t*>(bias + sh.sh_addr), sh.sh_size};
    }
    return {};
}

std::size_t CounterBytes() {
    return g_counters.size;
}

uint8_t* g_shared = nullptr; // the child's counters on their way back

std::string g_dir; // the child's working directory, where PRN appears

// Runs when the console ends the program: the counters go back to the parent and the
// child leaves with the console's status, before libFuzzer's own exit handler would call
// any exit a crash.
void ChildEnds(int status, void*) {
    std::memcpy(g_shared, g_counters.begin, CounterBytes());
    _exit(status);
}

[[noreturn]] void RunChild(int input) {
    if (dup2(input, STDIN_FILENO) < 0) _exit(90);
    close(input);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(91);
    if (chdir(g_dir.c_str()) != 0) _exit(92);
    alarm(kChildSeconds);
    on_exit(ChildEnds, nullptr);
    char name[] = "ov_test";
    char* argv[] = {name, nullptr};
    ov_test_main(1, argv);
    _exit(93); // the console never returns from main
}

int RunConsole(const uint8_t* data, size_t size) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) Fail("pipe: %s", std::strerror(errno));
    // The whole input fits the pipe (-max_len stays far below its 64 KiB), so the write
    // end can be closed before the child starts reading.
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(pipeEnds[1], data + done, size - done);
        if (n <= 0) Fail("write to the pipe: %s", std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    close(pipeEnds[1]);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) Fail("fork: %s", std::strerror(errno));
    if (pid == 0) RunChild(pipeEnds[0]);
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) Fail("waitpid: %s", std::strerror(errno));
    std::memcpy(ov_fuzz_child_counters, g_shared, CounterBytes());
    if (WIFSIGNALED(status))
        Fail("the console ended by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    return WEXITSTATUS(status);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// PRN only from D, each listing with the printer's line ends; removed for the next input.
void ExpectPrinterFile(const uint8_t* data, size_t size) {
    const std::string path = g_dir + "/" + plat::kPrinterFile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string prn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(path.c_str());
    std::size_t keys = 0;
    for (size_t i = 0; i < size; ++i)
        keys += data[i] == 'D' || data[i] == 'd';
    const std::size_t listings = Count(prn, kListingTitle);
    if (keys == 0 || listings > keys)
        Fail("PRN holds %zu listings, the input has %zu D keys", listings, keys);
    if (Count(prn, "\n") != Count(prn, "\n\r")) Fail("PRN has a line end without carriage return");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStdout();
    g_counters = FindCounters();
    if (CounterBytes() == 0 || CounterBytes() > kMaxCounters)
        Fail("%zu coverage counters to hand back", CounterBytes());
    void* shared =
        mmap(nullptr, CounterBytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) Fail("mmap: %s", std::strerror(errno));
    g_shared = static_cast<uint8_t*>(shared);
    char dir[] = "/tmp/fuzz-console-XXXXXX";
    if (mkdtemp(dir) == nullptr) Fail("mkdtemp: %s", std::strerror(errno));
    g_dir = dir;
    std::atexit([] { rmdir(g_dir.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = RunConsole(data, size);
    if (status != 0) Fail("the console ended with status %d", status);
    ExpectPrinterFile(data, size);
    return 0;
}
