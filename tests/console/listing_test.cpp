// The listing routines on their own: rows of records that no build makes (codes without
// a name, negative and five-digit codes), and the title block with long strings, written
// through the printer stream so that the bytes can be compared as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

#include "console/ov_test_vello.h"

// The structure the listing reads; the console defines it next to the menu.
Vello_data var[kVarSize];

namespace {

namespace fs = std::filesystem;

// Runs body in a fresh working directory and returns what it printed to PRN there.
std::string Printed(const std::function<void(plat::TextStream)>& body) {
    // mkdtemp writes the unique part over the six X in place, so the name has to be a writable
    // array and not a pointer to a literal.
    char name[] = "/tmp/ov_list_XXXXXX";
    // This text equals neither an expected row nor the empty string, so a missing directory fails
    // every comparison, including the one that expects no output.
    if (mkdtemp(name) == nullptr) return "no directory";
    const fs::path before = fs::current_path();
    // The printer file PRN is looked for by relative name, so the move has to come before the
    // printer is constructed. The working directory belongs to the whole process, which is why the
    // old one is kept for the way back.
    fs::current_path(name);
    {
        plat::Printer printer;
        // A PRN that was never created would read back below as an empty string, exactly what the
        // out-of-range case expects. This check tells the two apart.
        EXPECT_TRUE(printer.is_open());
        body(plat::TextStream::printer(printer));
        // The printer is closed before PRN is opened for reading, so the comparison sees the
        // finished file.
        EXPECT_TRUE(printer.close());
    }
    std::ifstream in("PRN", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The process leaves the temporary directory before it is removed; otherwise later relative
    // paths would start from a deleted directory.
    fs::current_path(before);
    fs::remove_all(name);
    return bytes;
}

// The record's values stand in the order of the printed columns: number, to, prio, op, of, xf, pf,
// zf, value. A negative code counts its sign in the zero-filled width, so -12 gives -012. The op
// column keeps four characters (12345 gives 1234), while a five-digit number or to widens the row.
struct RowCase {
    const char* name;
    Vello_data record;
    const char* row;
};

TEST(Listing, RowsShowNamesOrCodesCutByTheirColumn) {
    const RowCase cases[] = {
        {"a group record",
         {0, 5, 0, 0, 0, 0, 0, 1, 0.0},
         "  0000  0005  0000  ADD   std     00  00  01  0.000000e+00  \n\r"},
        {"every name of op",
         {1, 0, 1, 10, 38, 1, 0, 0, 0.0},
         "  0001  0000  0001  FUNC  arcoth  01  00  00  0.000000e+00  \n\r"},
        {"to -1",
         {2, -1, 0, 2, 10, 0, 0, 0, -2.5},
         "  0002  -001  0000  MUL   sin     00  00  00  -2.500000e+00  \n\r"},
        {"op 1, of 1",
         {3, 0, 0, 1, 1, 0, 0, 0, 0.0},
         "  0003  0000  0000  0001  0001    00  00  00  0.000000e+00  \n\r"},
        {"op 4, of 4",
         {4, 0, 0, 4, 4, 0, 0, 0, 0.0},
         "  0004  0000  0000  0004  0004    00  00  00  0.000000e+00  \n\r"},
        {"op 8, of 2",
         {4, 0, 0, 8, 2, 0, 0, 0, 0.0},
         "  0004  0000  0000  0008  0002    00  00  00  0.000000e+00  \n\r"},
        {"op 9, of 39",
         {5, 0, 0, 9, 39, 0, 0, 0, 0.0},
         "  0005  0000  0000  0009  0039    00  00  00  0.000000e+00  \n\r"},
        {"five digits",
         {12345, 12345, 12345, 12345, 12345, 12, 3, 0, 1e300},
         "  12345  12345  12345  1234  12345   12  03  00  1.000000e+300  \n\r"},
        {"negative codes",
         {6, 0, -1, -12, -12, 0, 0, 0, 0.0},
         "  0006  0000  -001  -012  -012    00  00  00  0.000000e+00  \n\r"},
        {"the extremes of 16 bits",
         {7, 0, 0, -32768, -32768, 0, 0, 0, 0.0},
         "  0007  0000  0000  -327  -32768  00  00  00  0.000000e+00  \n\r"},
        {"the end marker",
         {-1, 0, 0, 0, 0, 0, 0, 1, 0.0},
         "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The slot is 9 in every case, yet the number column shows the record's own first field,
        // as 0000 in the first case proves.
        var[9] = c.record;
        EXPECT_EQ(Printed([](plat::TextStream s) { PrintVar(s, 9); }), c.row);
    }
}

// The two indices are the nearest ones outside 0 to kVarSize - 1, one on each side.
TEST(Listing, OutsideTheStructureNothingIsWritten) {
    EXPECT_EQ(Printed([](plat::TextStream s) {
                  PrintVar(s, -1);
                  PrintVar(s, kVarSize);
              }),
              "");
}

// Both directions are covered: 70 characters are cut to 60, and the two of +x are filled with 58
// blanks. The rows end in line feed, then carriage return, in that order.
TEST(Listing, TitleCutsAndFillsToSixtyCharacters) {
    const std::string long_formula(70, 'x');
    const std::string credit = "Vello/1      (C) Orvida-Team, Deutschland, 22.12.2026\n\r";
    const std::string head = "Function: " + std::string(60, 'x') + "\n\r";
    EXPECT_EQ(Printed([&](plat::TextStream s) { PrintTitle(s, long_formula.c_str(), "+x"); }),
              credit + head + "Kora/1: +x" + std::string(58, ' ') +
                  "\n\rnumber  to    prio  op    of      xf  pf  zf  value         \n\r" +
                  std::string(60, '-') + "\n\r");
    // PrintStr writes just the first two lines of the title block, with the same cut.
    EXPECT_EQ(Printed([&](plat::TextStream s) { PrintStr(s, long_formula.c_str()); }),
              credit + head);
}

} // namespace
