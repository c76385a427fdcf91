#include "calc/ov_calc.h"

#include <numbers>

namespace {

constexpr double kE = std::numbers::e;
constexpr double kPi = std::numbers::pi;

struct ConstEntry {
    // Used directly as the index into ArrayConst, so it must stay below kConstCount.
    int16_t id;
    double mantissa;
    int16_t exponent; // value = pow(10, exponent) * mantissa; 0 for plain values
};

// The constants of the natural sciences in SI units; IDs not listed hold 0.0. e and pi are
// the doubles nearest them, not the ten digits that screens print: with those, every
// formula with e or pi, and the arc cotangent's pi / 2, would be wrong from the tenth digit.
constexpr ConstEntry kConstants[] = {
    {10, kE, 0},           {11, kPi, 0},         {15, 1.6726485, -27},   {16, 96484.56, 0},
    {17, 8.9874, 9},       {18, 5.2917706, -11}, {19, 299792458.0, 0},   {20, 6.626176, -34},
    {21, 6.672, -11},      {22, 1.6021892, -19}, {23, 1.7588, 11},       {24, 9.109534, -31},
    {25, 1.6605655, -27},  {26, 6.022045, 23},   {27, 1.380662, -23},    {28, 0.02241383, 0},
    {29, 9.80665, 0},      {30, 8.31441, 0},     {31, 8.854187818, -12}, {32, 1.256637061, -6},
    {33, 1.41060761, -26}, {34, 9.2847701, -24}, {35, 5.050824, -27},    {36, 9.274078, -24},
    {37, 1.0545887, -34},  {38, 7.2973506, -3},  {39, 2.817938, -15},    {40, 1.6749543, -27},
    {41, 2.6751987, 8},    {42, 2.4262, -12},    {43, 1.3214099, -15},   {44, 1.3195909, -15},
    {45, 1.097373177, 7},  {46, 3.741832, -16},  {47, 1.438786, -2},     {48, 5.67032, -8},
    {49, 2.0678506, -15},  {60, 12756280.0, 0},  {61, 12713510.0, 0},    {62, 5.974, 24},
};

} // namespace

void InitConst(double* ArrayZahl, double* ArrayConst) {
    ArrayZahl[0] = -1.0;
    // Slots 0 to 9 keep whatever the caller had there. Clearing must precede the table pass, or it
    // would wipe the constants; gaps such as 12 to 14 stay 0.0.
    for (int i = 10; i < kConstCount; ++i)
        ArrayConst[i] = 0.0;
    for (const ConstEntry& c : kConstants) {
        // Exponent 0 bypasses pow, storing the literal unchanged; id 17 becomes 10^9 * 8.9874 =
        // 8.9874e9.
        ArrayConst[c.id] =
            c.exponent == 0 ? c.mantissa : mathlib::pow(10.0, c.exponent) * c.mantissa;
    }
}
