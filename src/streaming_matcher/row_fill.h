// One row of the streaming matcher's alignment matrix, computed from the row
// above and the pair costs of the row's query line, together with where the
// trace-back from each of its cells ends.
//
// A cell is the cheapest of pairing (the cell up and left plus the pair
// cost), skipping the source line (the cell to the left plus 3) and skipping
// the query line (the cell above plus 10); ties go to skipping the query
// line, then the source line. Only the left neighbour makes this a chain, and
// the chain is a running minimum: with B[c] the cheaper of pairing and
// skipping the query line, cell c is min over c' <= c of B[c'] + 3 (c - c'),
// which vector lanes compute a block at a time as a prefix minimum of
// B[c] - 3c. The steps then follow from the cells.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrell::streaming {

// Where the trace-back from a cell stops, and how many lines it pairs on the
// way. Both fit 32 bits: a trace pairs at most one line per source column,
// and source lines are numbered with 32 bits.
struct TraceEnd {
  std::uint32_t start;
  std::uint32_t paired;
};

struct RowFill {
  const std::uint32_t* above;      // the row above, columns 0 .. columns - 1
  const std::uint32_t* line_ids;   // per source line, its distinct line
  const std::uint8_t* pair_costs;  // per distinct line; 3 readable bytes past the last
  std::size_t columns;             // source lines + 1
  std::size_t row;                 // r >= 1
  std::uint32_t* costs;            // receives the row
  std::uint8_t* steps;             // receives the steps: 0 skip query, 1 skip source, 2 pair
  TraceEnd* ends;                  // those of the row above, updated to this row's
};

// Computes the row and returns its least cell over columns 1 and on (the
// largest cost when there are none); the vector lanes are used where the
// processor has them and vector_lanes allows. Never allocates.
std::uint32_t fill_alignment_row(const RowFill& fill, bool vector_lanes);

}  // namespace tavrell::streaming
