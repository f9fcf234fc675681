#pragma once
// Eigenvalues and eigenvectors of a real symmetric matrix, or of the generalised
// problem A v = lambda B v with a symmetric positive definite B.

#include <vector>

using TRealArray = std::vector<double>;

// A and B are row-major n x n; an empty B means the standard problem. Values come
// back ascending; column p of the row-major `vectors` belongs to values[p].
// Both outputs are empty when the routine throws.
void SolveSymmetricEigen(const TRealArray& a, const TRealArray& b, int n, TRealArray& values,
                         TRealArray& vectors);
// The values alone, as SolveSymmetricEigen gives them, without the work of the vectors.
void SolveSymmetricEigenValues(const TRealArray& a, const TRealArray& b, int n, TRealArray& values);
