// docs/console.md against the console: its piped example runs as printed, and its
// screen of option R is what the console shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"

namespace {

std::string Page() {
    std::ifstream in(std::string(OV_DOCS_DIR) + "/console.md", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes that printf makes of a format with the escapes \n and \0NN only.
std::string PrintfBytes(const std::string& format) {
    std::string bytes;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '\\' || i + 1 >= format.size()) {
            bytes += format[i];
        } else if (format[i + 1] == 'n') {
            bytes += '\n';
            ++i;
        } else if (format[i + 1] == '0' && i + 3 < format.size()) {
            bytes += static_cast<char>(std::stoi(format.substr(i + 2, 2), nullptr, 8));
            i += 3;
        } else {
            ADD_FAILURE() << "escape the test does not know: " << format.substr(i, 2);
            return bytes;
        }
    }
    return bytes;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(DocsConsole, PipedExampleRunsThroughEveryScreen) {
    const std::string page = Page();
    const std::size_t command = page.find("printf '");
    ASSERT_NE(command, std::string::npos);
    const std::size_t open = command + std::string("printf '").size();
    const std::size_t close = page.find('\'', open);
    ASSERT_NE(page.find("| ./build/console/ov_test", close), std::string::npos);
    const ConsoleRun run = RunConsole(PrintfBytes(page.substr(open, close - open)));
    EXPECT_TRUE(EndedCleanly(run)) << "status " << run.status;
    EXPECT_EQ(Count(run.out, "- kein Fehler -"), 12u);
    EXPECT_NE(run.out.find("Eingabe            x^2"), std::string::npos);
    EXPECT_NE(run.out.find("<P> Vello/1 - Test\n\n<ESC> Men\xC3\xBC"), std::string::npos)
        << "the final choice is not reached";
    const std::string quit = "Programm beenden? (J/N) ";
    EXPECT_EQ(run.out.rfind(quit), run.out.size() - quit.size());
}

// The page's screen of R, for a*x+ln x with a = 2 at x = 2.
TEST(DocsConsole, ComputeScreenOfThePage) {
    const std::string page = Page();
    const std::size_t open = page.find("```\n");
    ASSERT_NE(open, std::string::npos);
    const std::size_t close = page.find("```", open + 4);
    const std::string screen = page.substr(open + 4, close - open - 4);
    const ConsoleRun run = RunConsole("\nPa*x+ln x\n\nP2\n\nR\n2\n\n\x1b\x1bJ");
    EXPECT_TRUE(EndedCleanly(run));
    std::string out;
    for (const char c : run.out)
        if (c != '\r') out += c;
    // The console echoes no typed line into a pipe; the page shows the typing.
    const std::string typed = "Bitte x-Wert eingeben: 2\n";
    ASSERT_EQ(screen.rfind(typed, 0), 0u);
    EXPECT_NE(out.find("Bitte x-Wert eingeben: \n" + screen.substr(typed.size())),
              std::string::npos)
        << out;
}

} // namespace
