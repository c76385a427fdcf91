// docs/errors.md against the system: every message that StrError and matherr can print
// stands on the page byte for byte, each row shows the message of its own code, and
// every example of the page gives that code. A new code without a row fails here.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "calc/ov_formula.h"
#include "structure/ov_vello_trace.h"
#include "tests/support/doc_tables.h"
#include "tests/unit/docs_fixture.h"

namespace {

std::string WithoutLineEnd(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string Printed(int16_t code) {
    return WithoutLineEnd(CaptureOutput([&] { StrError(code); }));
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string Hex4(int16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(static_cast<uint16_t>(code)));
    return text;
}

// The page writes a code without a message as NNNN.
std::string NoMessageForm(int16_t code) {
    return Replaced(Printed(code), Hex4(code) + "h", "NNNNh");
}

// The page writes the character of a class message as c and its code as xx.
std::string ClassForm(int cls) {
    const auto code = static_cast<int16_t>((cls << 8) | '~');
    return Replaced(Replaced(Printed(code), "7Eh", "xxh"), "~", "c");
}

// The two messages of codes without one of their own.
std::string NoMessage1() {
    return NoMessageForm(9);
}
std::string NoMessage2() {
    return NoMessageForm(0x0200);
}

bool HasSpan(const std::string& page, const std::string& text) {
    return page.find("`" + text + "`") != std::string::npos;
}

// The page as a reader sees it: escaped bars are bars.
std::string Page() {
    return Replaced(ReadDoc("errors.md"), "\\|", "|");
}

TEST(DocsErrors, EveryMessageIsOnThePage) {
    const std::string page = Page();
    ASSERT_FALSE(page.empty()) << "docs/errors.md not found";
    int numbered = 0;
    for (int code = 0; code <= 0xFF; ++code) {
        const auto c = static_cast<int16_t>(code);
        if (NoMessageForm(c) == NoMessage1()) continue;
        EXPECT_TRUE(HasSpan(page, Printed(c))) << "code " << code << ": " << Printed(c);
        ++numbered;
    }
    int classes = 0;
    for (int cls = 1; cls <= 0x7F; ++cls) {
        if (NoMessageForm(static_cast<int16_t>((cls << 8) | '~')) == NoMessage2()) continue;
        EXPECT_TRUE(HasSpan(page, ClassForm(cls))) << "class " << cls << ": " << ClassForm(cls);
        ++classes;
    }
    EXPECT_TRUE(HasSpan(page, NoMessage1()));
    EXPECT_TRUE(HasSpan(page, NoMessage2()));
    EXPECT_GE(numbered, 40);
    EXPECT_EQ(classes, 7);
}

// How an example of the page is run.
struct Example {
    std::string input;
    bool bNotation = false; // a notation for the builder, not a typed formula
    bool bHeapGone = false; // with the heap exhausted
    bool bFront = false;    // typed into the C++ front, without parameter values
    int16_t code = 0;       // the code it must give
};

// The examples of one cell: `S` [× N] [(XXXXh)], "notation `S`", "front `S`", "`S`, when
// the heap is exhausted"; an example without its own code gives the row's.
std::vector<Example> ExamplesOf(const std::string& cell, int16_t row_code) {
    std::vector<Example> examples;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = cell.find('`', at);
        if (open == std::string::npos) break;
        const std::size_t close = cell.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::size_t next = cell.find('`', close + 1);
        const std::string before = cell.substr(at, open - at);
        const std::string after = cell.substr(
            close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
        Example e;
        e.input = cell.substr(open + 1, close - open - 1);
        e.bNotation = before.find("notation") != std::string::npos;
        e.bFront = before.find("front") != std::string::npos;
        e.bHeapGone = after.find("heap") != std::string::npos;
        e.code = row_code;
        const std::size_t times = after.find("× ");
        if (times != std::string::npos) {
            const int n = std::atoi(after.c_str() + times + std::string("× ").size());
            std::string repeated;
            for (int k = 0; k < n; ++k)
                repeated += e.input;
            e.input = repeated;
        }
        const std::size_t paren = after.find('(');
        if (paren != std::string::npos && after.find("h)", paren) != std::string::npos)
            e.code = static_cast<int16_t>(std::strtol(after.c_str() + paren + 1, nullptr, 16));
        examples.push_back(e);
        at = close + 1;
    }
    return examples;
}

class DocsErrorExamples : public DocsFixture {};

// The code of a row: a decimal number, or a class written as two hex digits and xx.
bool RowCode(const std::string& cell, int16_t& code, int& cls) {
    cls = -1;
    if (cell.size() == 4 && cell.substr(2) == "xx") {
        cls = static_cast<int>(std::strtol(cell.substr(0, 2).c_str(), nullptr, 16));
        code = 0;
        return true;
    }
    if (cell.empty() || !std::isdigit(static_cast<unsigned char>(cell[0]))) return false;
    code = static_cast<int16_t>(std::atoi(cell.c_str()));
    return true;
}

TEST_F(DocsErrorExamples, RowsShowTheirCodesMessageAndExamplesGiveIt) {
    int rows = 0;
    int examples = 0;
    for (const DocTable& t : DocTables(ReadDoc("errors.md"))) {
        if (t.header.size() != 4 || t.header[0] != "Code") continue;
        for (const auto& row : t.rows) {
            int16_t code = 0;
            int cls = -1;
            if (!RowCode(row.at(0), code, cls)) continue;
            ++rows;
            const std::vector<std::string> message = CodeSpans(row.at(1));
            ASSERT_EQ(message.size(), 1u) << row.at(0);
            EXPECT_EQ(message[0], cls >= 0 ? ClassForm(cls) : Printed(code)) << row.at(0);
            for (const Example& e : ExamplesOf(row.at(3), code)) {
                SCOPED_TRACE(row.at(0) + ": " + e.input);
                if (cls >= 0) {
                    EXPECT_EQ(e.code >> 8, cls) << "an example needs its code";
                }
                const int16_t got = e.bFront ? orvida::Formula(e.input).error().code
                                             : FirstCode(e.input, e.bNotation, e.bHeapGone);
                EXPECT_EQ(got, e.code);
                ++examples;
            }
        }
    }
    EXPECT_GE(rows, 45);
    EXPECT_GE(examples, 70);
}

// The blocks of the section on places: a typed text, the marks under it and the
// message of its refusal.
struct PlaceBlock {
    std::string typed, marks, message;
};

std::vector<PlaceBlock> PlaceBlocks(const std::string& page) {
    std::vector<PlaceBlock> blocks;
    const std::size_t from = page.find("\n## Where the fault lies");
    const std::size_t to = page.find("\n## ", from + 1);
    const std::string section = page.substr(from, to - from);
    const std::string fence = "```text\n";
    for (std::size_t at = section.find(fence); at != std::string::npos;
         at = section.find(fence, at + 1)) {
        std::vector<std::string> lines;
        std::size_t line = at + fence.size();
        for (std::size_t end = section.find('\n', line); end != std::string::npos;
             line = end + 1, end = section.find('\n', line)) {
            if (section.compare(line, 3, "```") == 0) break;
            lines.push_back(section.substr(line, end - line));
        }
        EXPECT_EQ(lines.size(), 3u) << section.substr(at, 80);
        if (lines.size() == 3) blocks.push_back({lines[0], lines[1], lines[2]});
    }
    return blocks;
}

// The code of a typed text and the place of its refusal: the translator's, or, for a
// formula that translates, the optimiser's through the traced structure functions.
struct Refusal {
    int16_t code = 0;
    ov_text_span where = {-1, 0};
};

Refusal RefusalOf(const std::string& typed) {
    double zahl[kZahlSize] = {};
    double konst[kZahlSize] = {};
    InitConst(zahl, konst);
    char notation[kStrSize] = {};
    ov_translate_info info;
    Refusal r;
    r.code = ov_TranslateStringAt(notation, typed.c_str(), zahl, konst, &info);
    if (r.code != 0) {
        r.where = info.where;
        return r;
    }
    Vello_data records[64];
    int16_t at[64];
    parameter_data parameters[kParameterCount] = {};
    vello::Origins origin(at, 64);
    EXPECT_EQ(vello::StrToStruct(records, 64, notation, zahl, origin), 0);
    GetParameter(records, parameters);
    SetParameter(records, parameters);
    EXPECT_EQ(vello::SortStruct(records, origin), 0);
    CaptureOutput([&] { r.code = vello::OptimizeStruct(records, 64, konst, origin); });
    r.where = ov_TypedSpan(typed.c_str(), notation, info.origin, origin.failed());
    return r;
}

TEST(DocsErrors, PlacesOfRefusalsAreMarkedUnderTheTypedText) {
    const std::string page = ReadDoc("errors.md");
    ASSERT_NE(page.find("\n## Where the fault lies"), std::string::npos);
    const std::vector<PlaceBlock> blocks = PlaceBlocks(page);
    EXPECT_GE(blocks.size(), 4u);
    for (const PlaceBlock& b : blocks) {
        SCOPED_TRACE(b.typed);
        const Refusal refusal = RefusalOf(b.typed);
        EXPECT_EQ(Printed(refusal.code), b.message);
        const std::size_t start = b.marks.find('^');
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(refusal.where.start, static_cast<int16_t>(start));
        EXPECT_EQ(refusal.where.length, static_cast<int16_t>(b.marks.size() - start));
        EXPECT_EQ(b.marks.find_first_not_of('^', start), std::string::npos);
    }
}

// The math library's lines: each one matherr can print is on the page, as
// name a b for the function and its two arguments, and its examples print it.
TEST_F(DocsErrorExamples, MathLibraryLines) {
    const std::string page = Page();
    std::vector<std::string> lines;
    for (int16_t type = 1; type <= 6; ++type) {
        matherr_data m{type, "name", 1.0, 2.0, 0.0};
        std::string line = WithoutLineEnd(CaptureOutput([&] { matherr(&m); }));
        line = Replaced(Replaced(line, "1.000000e+00", "a"), "2.000000e+00", "b");
        EXPECT_TRUE(HasSpan(page, line)) << line;
        lines.push_back(line);
    }
    bDomainGLOBAL = 0;
    int examples = 0;
    for (const DocTable& t : DocTables(ReadDoc("errors.md"))) {
        if (t.header.empty() || t.header[0] != "Line") continue;
        for (const auto& row : t.rows) {
            const std::string kind = CodeSpans(row.at(0)).at(0);
            const std::string prefix = kind.substr(0, kind.find(':') + 1);
            const std::string& cell = row.at(2);
            for (std::size_t open = cell.find('`'); open != std::string::npos;) {
                const std::size_t close = cell.find('`', open + 1);
                const std::string typed = cell.substr(open + 1, close - open - 1);
                const double x = std::strtod(cell.c_str() + cell.find(" at ", close) + 4, nullptr);
                SCOPED_TRACE(typed + " at " + std::to_string(x));
                ASSERT_TRUE(ReadyTyped(typed, false));
                const std::string printed = CaptureOutput([&] { Eval(x); });
                EXPECT_EQ(printed.rfind(prefix, 0), 0u) << printed;
                EXPECT_EQ(bDomain, 1);
                bDomainGLOBAL = 0;
                ++examples;
                open = cell.find('`', cell.find(" at ", close) + 4);
            }
        }
    }
    EXPECT_EQ(examples, 7);
}

} // namespace
