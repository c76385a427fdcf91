// ov_test, the test console of Kora/1 and Vello/1: its global work areas and the
// dialogue pieces that every screen shares.
#pragma once

#include <cstdint>
#include <span>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"

// Work areas that the console owns and hands to the libraries; all zero at start.
extern char FunctionBuf[kStrSize];
extern char str0[kStrSize], str1[kStrSize], str2[kStrSize], str3[kStrSize], str4[kStrSize],
    str5[kStrSize], str6[kStrSize], str7[kStrSize], str8[kStrSize], str9[kStrSize];
extern double Zahl[kZahlSize];
extern double ConstTable[kConstCount];
extern int32_t cstart, cend;
extern int16_t key, bkey, retvalue, bsorted;

// Clears the screen and prints the two title lines.
void clear();

// Reads one line of at most 255 characters into String (256 bytes); empty lines are
// skipped. Returns 0.
int16_t InputStr(char* String);

// Reads keys until Return arrives.
void WaitReturn();

// "Weiter mit <RETURN>!" and the wait for Return.
void ContinueWithReturn();

// Below a failed step's output: the failure note and the wait for Return.
void ShowFailure();

// Upper case of a menu key; other keys stay as they are.
int16_t KeyUpper(int16_t k);

// A row of a menu: "<key> text", indented for a step of the option above, then end.
struct MenuRow {
    int16_t key;
    const char* text;
    const char* end;
    bool bStep;
};

void PrintMenuRow(const MenuRow& row);

// The last row of every menu, "<ESC> " and text, and the question.
void PrintMenuEnd(const char* text);

// Reads keys until one of rows' keys or ESC arrives; key holds it in upper case, bkey is
// 0 after a row's key.
int16_t ReadChoice(std::span<const MenuRow> rows);

// The notation test: every translation stage on a screen of its own. Returns 1 when a
// stage failed (its message printed), else 0.
int16_t KoraTest();
