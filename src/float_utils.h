/*
 * Floating-point comparisons and signs, and the arithmetic on raw rows of
 * doubles used by CRF inference (the double_array family works on plain
 * double sequences of length n).
 *
 * Ownership: nothing is allocated; the row operations write only the n
 * elements they are given.
 * Sentinels: none. The comparisons are relative, so double_equals(x, 0.0)
 * holds only for x == 0; sign(NaN) is 0.
 * Threads: all functions are pure or touch only their arguments.
 * Summation order is fixed (index order starting from 0.0) so that results
 * are reproducible to the last bit.
 */
#ifndef NORVANE_FLOAT_UTILS_H
#define NORVANE_FLOAT_UTILS_H

#include <stdbool.h>
#include <stddef.h>

#include "collections.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

#define NORVANE_DOUBLE_EPSILON 2.220446049250313e-16
#define NORVANE_FLOAT_EPSILON 1.1920928955078125e-07f

bool double_equals_epsilon(double a, double b, double epsilon);
bool double_equals(double a, double b);
bool float_equals_epsilon(float a, float b, float epsilon);
bool float_equals(float a, float b);
double sign(double x);
float fsign(float x);

void double_array_raw_copy(double *dst, const double *src, size_t n);
void double_array_zero(double *array, size_t n);
void double_array_set(double *array, double value, size_t n);
double double_array_sum(const double *array, size_t n);
double double_array_sum_log(const double *array, size_t n);
double double_array_dot(const double *a1, const double *a2, size_t n);
void double_array_mul(double *array, double c, size_t n);
void double_array_div(double *array, double c, size_t n);
void double_array_mul_array(double *a1, const double *a2, size_t n);
void double_array_exp(double *array, size_t n);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
