// Python surface of fuzzy scoring: fuzzy_match, get_best_matches and
// fuzzy_match_simple.
#include "fuzzy/fuzzy.h"
#include "lib/binding.h"
#include "lib/surfaces.h"

#include <utility>

namespace tavrell::py {
namespace {

// Only pattern and instring are required. The six weights after them are optional integers, read
// by position or by keyword.
constexpr auto kFuzzyMatch = function_parameters<2>(
    "fuzzy_match", {"pattern", "instring", "adj_bonus", "sep_bonus", "camel_bonus", "lead_penalty",
                    "max_lead_penalty", "unmatched_penalty"});
constexpr auto kBestMatches =
    function_parameters<2>("get_best_matches", {"search_string", "candidates"});
constexpr auto kSimple =
    function_parameters<3>("fuzzy_match_simple", {"pattern", "instring", "case_sensitive"});

Ref fuzzy_match_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const auto a = bind(kFuzzyMatch, args, nargs, kwnames);
  const std::string_view pattern = a.text<0>();
  const std::string_view instring = a.text<1>();
  // Starts from the engine's default weights, and each read falls back to the current field. An
  // omitted argument keeps that default, while a given one replaces it.
  fuzzy::FuzzyWeights w;
  w.adj_bonus = a.i32<2>(w.adj_bonus);
  w.sep_bonus = a.i32<3>(w.sep_bonus);
  w.camel_bonus = a.i32<4>(w.camel_bonus);
  w.lead_penalty = a.i32<5>(w.lead_penalty);
  w.max_lead_penalty = a.i32<6>(w.max_lead_penalty);
  w.unmatched_penalty = a.i32<7>(w.unmatched_penalty);
  const fuzzy::FuzzyScore r = fuzzy::fuzzy_match(pattern, instring, w);
  // Returns a (matched, score) pair, with the score as a signed 64-bit integer.
  return make_tuple(to_py_bool(r.matched), to_py_i64(r.score));
}

Ref get_best_matches_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const auto a = bind(kBestMatches, args, nargs, kwnames);
  const std::string_view search = a.text<0>();
  // The text list keeps views and owning objects side by side in candidate order, so r.index
  // selects the same candidate in both.
  const TextList candidates = a.text_list<1>();
  const auto ranked = fuzzy::get_best_matches(search, candidates.views);
  // The result pairs hold the caller's own str objects: no copy is made. A
  // str subclass is copied into a plain str, so that results are always str.
  return make_list(ranked, [&](const fuzzy::RankedCandidate& r) {
    PyObject* item = candidates.owners[r.index].get();
    Ref text = PyUnicode_CheckExact(item) ? Ref::borrow(item) : to_py(candidates.views[r.index]);
    return make_tuple(std::move(text), to_py_i64(r.score));
  });
}

Ref fuzzy_match_simple_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const auto a = bind(kSimple, args, nargs, kwnames);
  const std::string_view pattern = a.text<0>();
  const std::string_view instring = a.text<1>();
  // case_sensitive is read with no default, so all three parameters are required, which matches
  // the count 3 in kSimple.
  const bool case_sensitive = a.boolean<2>();
  return to_py_bool(fuzzy::fuzzy_match_simple(pattern, instring, case_sensitive));
}

}  // namespace

PyMethodDef fuzzy_match_def = method_def<fuzzy_match_impl>(
    "fuzzy_match",
    "fuzzy_match(pattern, instring, adj_bonus=5, sep_bonus=10, camel_bonus=10, "
    "lead_penalty=..., max_lead_penalty=..., unmatched_penalty=...)\n--\n\n");

// These docstrings carry only the signature header and no descriptive text.
PyMethodDef get_best_matches_def = method_def<get_best_matches_impl>(
    "get_best_matches", "get_best_matches(search_string, candidates)\n--\n\n");

PyMethodDef fuzzy_match_simple_def = method_def<fuzzy_match_simple_impl>(
    "fuzzy_match_simple", "fuzzy_match_simple(pattern, instring, case_sensitive)\n--\n\n");

}  // namespace tavrell::py
