// Indexed reads and slice assignment of quantities: indices, colons, masks, end, errors and shared copies.

#include <gtest/gtest.h>

#include <cmath>

#include "CalcCore_TestValues.h"

using namespace calccoretest;

namespace {

// Checks how selectors pick elements out of a quantity and how values are written back through
// them. Small helpers turn numbers, index arrays, masks and colons into selectors, which go to
// IndexQuantity for reading, to AssignSlice for writing, or to ResolveSelection to see the raw
// positions. Indices count from one and, when a single selector addresses a matrix, run down the
// columns, although elements are stored row by row. The last tests look at storage: a write must
// stay invisible in copies, yet happen in place when nobody shares the array.
TArraySelector Colon() {
  TArraySelector s;
  s.IsColon = true;
  return s;
}

TArraySelector Ix(const TQuantity& value) {
  TArraySelector s;
  s.Value = value;
  return s;
}

TArraySelector Ix(double value) { return Ix(MakeScalar(value)); }

// The shape is added for arrays because the text alone can hide it: an empty 0x2 result prints
// only as [].
std::string Read(const TQuantity& a, const TArraySelectors& sels) {
  const TQuantity r = IndexQuantity(a, sels);
  std::string text = Text(r);
  if (r.IsArray) text += ' ' + std::to_string(r.Rows) + 'x' + std::to_string(r.Cols);
  return text;
}

// Shared by the tests, so those that assign work on a copy. Read with one index, the matrix gives
// 1, 3, 2, 4.
const TQuantity A = Row({10, 20, 30});
const TQuantity Mx = Mat(2, 2, {1, 2, 3, 4});

}  // namespace

TEST(CalcCoreIndexing, ReadsWithIndicesColonsMasksAndEnd) {
  // Comparing 10, 20, 30 with 15 gives the logical mask [0, 1, 1], so a mask made by the engine
  // itself is used as a selector.
  const TQuantity mask = CompareQuantities(">", A, MakeScalar(15));
  struct TCase {
    TQuantity Value;
    TArraySelectors Sels;
    const char* Text;
  };
  // A vector read with a vector keeps its own orientation, so the row read with a column of
  // indices stays a row. A matrix or scalar source takes the shape of the index instead. A matrix
  // mask gives a column: {1, 0, 1, 1} read down the columns selects positions 1, 2 and 4, which
  // hold 1, 3 and 4.
  const std::vector<TCase> cases = {
      {A, {Ix(2)}, "20"},
      {A, {Ix(Row({1, 3}))}, "[10, 30] 1x2"},
      {A, {Ix(Col({1, 3}))}, "[10, 30] 1x2"},  // follows the vector
      {A, {Colon()}, "[10; 20; 30] 3x1"},
      {A, {Ix(mask)}, "[20, 30] 1x2"},
      {A, {Ix(ElementCount(A))}, "30"},  // A(end)
      {A, {Ix(Row({3, 3, 1}))}, "[30, 30, 10] 1x3"},
      {A, {Ix(1), Ix(Row({3, 2}))}, "[30, 20] 1x2"},
      {Col({10, 20, 30}), {Ix(Row({1, 3}))}, "[10; 30] 2x1"},
      {Mx, {Ix(3)}, "2"},
      {Mx, {Colon()}, "[1; 3; 2; 4] 4x1"},
      {Mx, {Ix(Row({1, 2}))}, "[1, 3] 1x2"},
      {Mx, {Ix(Mat(2, 2, {1, 2, 3, 4}))}, "[1, 3; 2, 4] 2x2"},
      {Mx, {Ix(Mat(2, 2, {4, 3, 2, 1}))}, "[4, 2; 3, 1] 2x2"},
      {Mx, {Ix(Logical(Mat(2, 2, {1, 0, 1, 1})))}, "[1; 3; 4] 3x1"},
      {Mx, {Ix(2), Ix(1)}, "3"},
      {Mx, {Colon(), Ix(2)}, "[2; 4] 2x1"},
      {Mx, {Ix(2), Colon()}, "[3, 4] 1x2"},
      {Mx, {Ix(RowsOf(Mx)), Ix(ColsOf(Mx))}, "4"},  // M(end, end)
      {Mx, {Ix(Row({2, 1})), Ix(Row({2, 1}))}, "[4, 3; 2, 1] 2x2"},
      {Mx, {Ix(Logical(Row({0, 1}))), Colon()}, "[3, 4] 1x2"},
      {Mx, {Ix(Logical(Row({0, 0}))), Colon()}, "[] 0x2"},
      {MakeScalar(5), {Ix(1)}, "5"},
      {MakeScalar(5), {Ix(1), Ix(1)}, "5"},
      {MakeScalar(5), {Colon()}, "[5] 1x1"},
      {MakeScalar(5), {Ix(Row({1, 1}))}, "[5, 5] 1x2"},
      {MakeScalar(5, Metre), {Ix(Col({1, 1}))}, "[5; 5] m 2x1"},
      {Row({1, 2, 3}, Metre), {Ix(Row({2, 3}))}, "[2, 3] m 1x2"},
      {Logical(Row({1, 0})), {Ix(Row({2, 1}))}, "[0, 1] (logical) 1x2"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Read(c.Value, c.Sels), c.Text) << Text(c.Value);
}

TEST(CalcCoreIndexing, ReadErrors) {
  const char* realMessage =
      "This operation requires real values. Use real, imag or abs for complex values.";
  TQuantity handle;
  // Setting the pointer is enough to make the quantity a function reference; its own address
  // serves as a non-null value.
  handle.FunctionObject = &handle;
  struct TCase {
    TQuantity Value;
    TArraySelectors Sels;
    const char* Message;
  };
  // Index 4 is a valid index outside the array, while 262145 exceeds the element limit and is
  // refused as an index at all. A mask may hold only 0 and 1, and a set entry past the last
  // element is an error. The final case asks for 512 * 513 = 262656 elements, more than the 262144
  // that the source itself just reaches.
  const std::vector<TCase> cases = {
      {A, {Ix(4)}, "Index exceeds array bounds"},
      {A, {Ix(0)}, "Indices must be positive dimensionless integers"},
      {A, {Ix(-1)}, "Indices must be positive dimensionless integers"},
      {A, {Ix(1.5)}, "Indices must be positive dimensionless integers"},
      {A, {Ix(262145)}, "Indices must be positive dimensionless integers"},
      {A, {Ix(std::nan(""))}, "Indices must be positive dimensionless integers"},
      {A, {Ix(MakeScalar(1, Metre))}, "Indices must be dimensionless"},
      {A, {Ix(MakeComplex(1, 1))}, realMessage},
      {A, {Ix(handle)}, "A function reference cannot be used as a numeric value."},
      {A, {Ix(Logical(Row({0, 0, 0, 1})))}, "Logical mask selects beyond array bounds"},
      {A, {Ix(Logical(Row({1, 2, 0})))}, "Invalid logical mask"},
      {A, {}, "Use A(indices) or A(rows, columns)"},
      {Mx, {Ix(1), Ix(2), Ix(1)}, "Use A(indices) or A(rows, columns)"},
      {Mx, {Ix(3), Ix(1)}, "Index exceeds array bounds"},
      {Mx, {Ix(1), Ix(3)}, "Index exceeds array bounds"},
      {MakeScalar(5), {Ix(2)}, "Index exceeds array bounds"},
      {MakeArray(512, 512), {Colon(), Ix(Row(std::vector<double>(513, 1.0)))}, "Array size limit is 262144 elements"},
  };
  for (const TCase& c : cases)
    ExpectCalcError([&] { IndexQuantity(c.Value, c.Sels); }, c.Message);
  // Zeros past the end of a mask are ignored.
  EXPECT_EQ(Read(A, {Ix(Logical(Row({0, 1, 0, 0})))}), "[20] 1x1");
}

TEST(CalcCoreIndexing, SelectionFlags) {
  EXPECT_TRUE(ResolveSelection(Mx, {Ix(1), Ix(2)}).SingleElement);
  EXPECT_FALSE(ResolveSelection(Mx, {Ix(1), Colon()}).SingleElement);
  // A one-element array or a logical true still counts as an array selection; only plain scalar
  // indices give a single element.
  EXPECT_FALSE(ResolveSelection(Mx, {Ix(Row({1}))}).SingleElement);
  EXPECT_FALSE(ResolveSelection(Mx, {Ix(MakeLogical(true))}).SingleElement);
  // Linear index 2 is row 2, column 1, stored at 1 * 2 + 0 = 2, and linear index 3 is row 1,
  // column 2, stored at 1.
  const TArraySelection s = ResolveSelection(Mx, {Ix(Col({2, 3}))});
  EXPECT_EQ(s.Indices, (TIndexList{2, 1}));  // storage indices of M(2) and M(3)
  EXPECT_EQ(SelectorIndices(Colon(), 3), (TIndexList{0, 1, 2}));
}

TEST(CalcCoreIndexing, SliceAssignment) {
  struct TCase {
    TQuantity Target;
    TArraySelectors Sels;
    TQuantity Value;
    const char* Text;
  };
  // With one selector only the element count has to match, and values are placed down the columns:
  // 5, 6, 7, 8 gives [5, 7; 6, 8]. The target keeps its kind, so 5 stored in a logical array
  // becomes 1 and true stored in a numeric one becomes a plain 1. A unitless zero fits any unit,
  // and a scalar zero target takes over the unit of the value.
  const std::vector<TCase> cases = {
      {A, {Ix(2)}, MakeScalar(7), "[10, 7, 30]"},
      {A, {Ix(Row({1, 2}))}, MakeScalar(0), "[0, 0, 30]"},
      {A, {Ix(Row({3, 1}))}, Row({1, 2}), "[2, 20, 1]"},
      {A, {Colon()}, Row({1, 2, 3}), "[1, 2, 3]"},
      {A, {Ix(Logical(Row({1, 0, 1})))}, MakeScalar(9), "[9, 20, 9]"},
      {A, {Ix(Logical(Row({0, 0, 0})))}, MakeScalar(9), "[10, 20, 30]"},
      {A, {Ix(ElementCount(A))}, MakeComplex(1, 1), "[10, 20, 1 + 1*i]"},
      {Mx, {Colon(), Ix(1)}, Col({5, 6}), "[5, 2; 6, 4]"},
      {Mx, {Ix(Row({1, 2}))}, Row({5, 6}), "[5, 2; 6, 4]"},
      {Mx, {Colon()}, Row({5, 6, 7, 8}), "[5, 7; 6, 8]"},
      {Mx, {Ix(2), Colon()}, Row({8, 9}), "[1, 2; 8, 9]"},
      {Mx, {Colon(), Colon()}, MakeScalar(0), "[0, 0; 0, 0]"},
      {Mx, {Ix(Row({2, 1})), Ix(2)}, Col({7, 8}), "[1, 8; 3, 7]"},
      {Row({1, 2}, Metre), {Ix(1)}, MakeScalar(0), "[0, 2] m"},
      {Row({1, 2}, Metre), {Ix(2)}, MakeScalar(5, Metre), "[1, 5] m"},
      {Logical(Row({0, 0})), {Ix(1)}, MakeScalar(5), "[1, 0] (logical)"},
      {Row({0, 0}), {Ix(1)}, MakeLogical(true), "[1, 0]"},
      {MakeScalar(5), {Ix(1)}, MakeScalar(6), "6"},
      {MakeScalar(5), {Colon()}, Row({6}), "6"},
      {MakeScalar(0), {Ix(1)}, MakeScalar(3, Metre), "3 m"},
      {MakeLogical(false), {Ix(1)}, MakeScalar(2), "1 (logical)"},
  };
  for (const TCase& c : cases) {
    TQuantity target = c.Target;
    AssignSlice(target, c.Sels, c.Value);
    EXPECT_EQ(Text(target), c.Text);
    // Assignment never reshapes: a scalar target stays 1 by 1 even when a one-element row is
    // written to it.
    EXPECT_EQ(RowsOf(target), RowsOf(c.Target));
    EXPECT_EQ(ColsOf(target), ColsOf(c.Target));
  }
}

TEST(CalcCoreIndexing, SliceAssignmentErrorsLeaveTargetUnchanged) {
  struct TCase {
    TQuantity Target;
    TArraySelectors Sels;
    TQuantity Value;
    const char* Message;
  };
  // With two selectors the orientation counts too, so a row does not fit a 2 x 1 column selection.
  // An empty value is refused rather than deleting elements. Unlike a scalar zero, an all-zero
  // array does not take over the unit of the value.
  const std::vector<TCase> cases = {
      {A, {Ix(Row({1, 2}))}, Row({7, 8, 9}),
       "Slice assignment sizes must agree; array deletion is not supported"},
      {A, {Ix(4)}, MakeScalar(1), "Index exceeds array bounds"},
      {A, {Ix(Logical(Row({1, 0, 0})))}, Row({}),
       "Slice assignment sizes must agree; array deletion is not supported"},
      {Mx, {Colon(), Ix(1)}, Row({5, 6}), "Slice assignment rows and columns must agree"},
      {Row({1, 2}, Metre), {Ix(1)}, MakeScalar(2), "Slice assignment requires compatible dimensions"},
      {Row({0, 0}), {Ix(1)}, MakeScalar(2, Metre), "Slice assignment requires compatible dimensions"},
      {A, {Ix(1), Ix(1), Ix(1)}, MakeScalar(1), "Use A(indices) or A(rows, columns)"},
  };
  for (const TCase& c : cases) {
    TQuantity target = c.Target;
    ExpectCalcError([&] { AssignSlice(target, c.Sels, c.Value); }, c.Message);
    // Comparing the text after the error shows that nothing was written before the checks failed.
    EXPECT_EQ(Text(target), Text(c.Target));
  }
  TQuantity handle;
  handle.FunctionObject = &handle;
  TQuantity target = A;
  ExpectCalcError([&] { AssignSlice(target, {Ix(1)}, handle); },
                  "A function reference cannot be used as a numeric value.");
}

TEST(CalcCoreIndexing, SliceAssignmentNeverShowsInCopies) {
  TQuantity a = Row({1, 2, 3});
  const TQuantity copy = a;
  // Copying shares the storage at first. Without this check, the separate storage at the end would
  // not show that the assignment itself split the two.
  EXPECT_TRUE(a.Items.SharesStorageWith(copy.Items));
  AssignSlice(a, {Ix(1)}, MakeScalar(9));
  EXPECT_EQ(Text(a), "[9, 2, 3]");
  EXPECT_EQ(Text(copy), "[1, 2, 3]");
  EXPECT_FALSE(a.Items.SharesStorageWith(copy.Items));
}

// A loop that fills a large array element by element must not copy the array on every write.
TEST(CalcCoreIndexing, SliceAssignmentOnUnsharedArrayWritesInPlace) {
  TQuantity a;
  InitArray(a, 512, 512);
  // The array has one holder here, so its storage address must survive both writes.
  const TComplexValue* before = a.Items.Data();
  AssignSlice(a, {Ix(7)}, MakeScalar(3));
  // Clears row 1 only. Linear index 7 is row 7 of the first column, so the 3 written before must
  // still be there.
  AssignSlice(a, {Ix(1), Colon()}, MakeScalar(0));
  EXPECT_EQ(a.Items.Data(), before);
  EXPECT_EQ(LinearElementAt(a, 6).Re, 3.0);
}
