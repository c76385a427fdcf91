// An independent reading of the final notation, for checking what the translator's
// output means: each bracket level is combined from left to right into an accumulator
// that starts at 0, an item joined by the character before it.
#pragma once

// Value of the notation at x; params holds the six parameters a to f (may be null).
double NotationValue(const char* notation, const double* zahl, double x,
                     const double* params = nullptr);
