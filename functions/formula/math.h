// Double-precision functions of formulas and the gateway modules. Outside its domain a guarded function gives
// a fixed value (as a rule 0) instead of failing: formulas run every cycle on live values.
#pragma once

double DegToRad(double x);
double RadToDeg(double x);
double GradToRad(double x);
double RadToGrad(double x);

// The angle of the point (x, y), in -pi..pi.
double MathArcTan2(double y, double x);
double GuardedArcSin(double x);  // 0 outside -1..1
double GuardedArcCos(double x);  // 0 outside -1..1
double MathArcTan(double x);
double MathTan(double x);
double GuardedCoTan(double x);  // 0 for x = 0
double MathHypot(double x, double y);
double MathCosh(double x);
double MathSinh(double x);
double GuardedTanh(double x);
double GuardedArcCosh(double x);  // 0 for x not above 1
double GuardedArcSinh(double x);  // 0 for x = 0
double GuardedArcTanh(double x);  // 0 for x = 0, +-99999999999999 for abs(x) >= 1

double MathLnXP1(double x);
double GuardedLnXP1(double x);  // 0 for x not above 0
double MathLog10(double x);
double GuardedLog10(double x);  // 0 for x not above 0
double MathLog2(double x);
double GuardedLog2(double x);  // 0 for x not above 0
// log of x in the base; 0 for x not above 0 and for a base whose binary logarithm is 0 (1, not above 0).
double GuardedLogN(double base, double x);
// base^n by repeated squaring; the reciprocal for a negative n; 1 for n = 0.
double MathIntPower(double base, int n);
// 1 for an exponent 0; 0 for base 0 and a positive exponent; integral exponents by MathIntPower; a positive
// base by 2^(exponent log2 base); anything else (a negative base, a fractional exponent) 0.
double GuardedPower(double base, double exponent);
