// Forced first into the PDF engine's sources in the clang fuzz build only.
//
// QPDF's JSON.hh holds a std::vector<JSON> inside a class nested in JSON, so
// JSON is still incomplete there. In C++20 and later libstdc++ makes
// vector's destructor constexpr, and clang 16 then defines the nested class's
// defaulted virtual destructor on the spot, instantiating ~vector<JSON> on an
// incomplete type (g++ waits until it is needed and compiles it fine).
//
// Here vector alone is declared without constexpr: everything it builds on
// is included first, as usual, and only its own headers see an empty
// _GLIBCXX20_CONSTEXPR. The generated code is the same; the PDF engine never
// uses a vector in a constant expression.
#pragma once

#include <bits/c++config.h>
#include <bits/stl_algobase.h>
#include <bits/allocator.h>
#include <bits/stl_construct.h>
#include <bits/stl_uninitialized.h>
#include <bits/functional_hash.h>
#include <bits/refwrap.h>
#include <bits/range_access.h>
#include <initializer_list>

#pragma push_macro("_GLIBCXX20_CONSTEXPR")
#undef _GLIBCXX20_CONSTEXPR
#define _GLIBCXX20_CONSTEXPR
// stl_algobase.h already declared one vector<bool> helper constexpr; its
// definition here is kept out of the way under another name. Nothing in
// these sources fills a vector<bool>, so the declared one is never needed
// (were it used, the link would fail rather than misbehave).
#define __fill_a1 __fill_a1_bit_iterators
#include <vector>
#undef __fill_a1
#pragma pop_macro("_GLIBCXX20_CONSTEXPR")
