#include "engine/CalcCore.h"

TQuantity ApplyBinaryOperator(std::string_view, const TQuantity& a, const TQuantity&) { return a; }
TQuantity InvertMatrix(const TQuantity& a) { return a; }
TQuantity TransposeQuantity(const TQuantity& q, bool) { return q; }
TQuantity CompareQuantities(std::string_view, const TQuantity& a, const TQuantity&) { return a; }
TQuantity LogicalNot(const TQuantity& a) { return a; }
TQuantity LogicalAndOr(const TQuantity& a, const TQuantity&, bool) { return a; }
