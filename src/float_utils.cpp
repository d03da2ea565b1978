// Float comparisons and row arithmetic. Loops keep the stated evaluation
// order: the build never enables reassociation, so sums run in index order.
#include "float_utils.h"

#include <cmath>
#include <cstring>

extern "C" {

// The tolerance scales with the larger magnitude: for 1000 and 1001 with epsilon 0.01, the
// difference 1 is within 10.01, so they match. A NaN operand gives false, and so do two equal
// infinities, whose difference is NaN.
bool double_equals_epsilon(double a, double b, double epsilon) {
    return std::fabs(a - b) <= std::fmax(std::fabs(a), std::fabs(b)) * epsilon;
}

bool double_equals(double a, double b) { return double_equals_epsilon(a, b, NORVANE_DOUBLE_EPSILON); }

bool float_equals_epsilon(float a, float b, float epsilon) {
    return std::fabs(a - b) <= std::fmax(std::fabs(a), std::fabs(b)) * epsilon;
}

bool float_equals(float a, float b) { return float_equals_epsilon(a, b, NORVANE_FLOAT_EPSILON); }

double sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

float fsign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

void double_array_raw_copy(double *dst, const double *src, size_t n) {
    // memmove lets the two ranges overlap, and the guard keeps the pointers unused when n is 0.
    if (n > 0) std::memmove(dst, src, n * sizeof(double));
}

void double_array_zero(double *array, size_t n) {
    for (size_t k = 0; k < n; k++) array[k] = 0.0;
}

void double_array_set(double *array, double value, size_t n) {
    for (size_t k = 0; k < n; k++) array[k] = value;
}

double double_array_sum(const double *array, size_t n) {
    double sum = 0.0;
    for (size_t k = 0; k < n; k++) sum += array[k];
    return sum;
}

// Gives the log of the product without forming it, so a long row cannot overflow or underflow on
// the way: {2, 8} gives log 16. A zero element makes the sum minus infinity; a negative one makes
// it NaN.
double double_array_sum_log(const double *array, size_t n) {
    double sum = 0.0;
    for (size_t k = 0; k < n; k++) sum += std::log(array[k]);
    return sum;
}

double double_array_dot(const double *a1, const double *a2, size_t n) {
    double sum = 0.0;
    for (size_t k = 0; k < n; k++) sum += a1[k] * a2[k];
    return sum;
}

void double_array_mul(double *array, double c, size_t n) {
    for (size_t k = 0; k < n; k++) array[k] *= c;
}

void double_array_div(double *array, double c, size_t n) {
    // Divides each element instead of multiplying by 1 / c, which could round differently in the
    // last bit.
    for (size_t k = 0; k < n; k++) array[k] /= c;
}

void double_array_mul_array(double *a1, const double *a2, size_t n) {
    for (size_t k = 0; k < n; k++) a1[k] *= a2[k];
}

void double_array_exp(double *array, size_t n) {
    for (size_t k = 0; k < n; k++) array[k] = std::exp(array[k]);
}

}  // extern "C"
