// Inputs of the benchmarks: the real KRL programs of the corpus and a large synthetic file
// built from them, both deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brenvik::bench {

using Lines = std::vector<std::string>;

// A small deterministic generator (64-bit linear congruential), the same on every machine.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint64_t state_;
};

std::size_t ByteCount(const Lines& lines);

// Every KRL file (.src, .dat, .sub) below the corpus directory, in path order, each cut into
// lines; read once. Empty when the corpus is missing.
const std::vector<Lines>& CorpusFiles();

// The lines of CorpusFiles, one file after the other.
const Lines& CorpusLines();

// At least `bytes` bytes of real-shaped program text: whole corpus files in a fixed
// pseudo-random order, so that every block a file opens it also closes and the indentation
// stays that of real programs; after one line in 200 a long data line follows, 40 declarations
// of the corpus's .dat files joined (their comments cut off), like the large .dat files of
// controller backups. Empty when the corpus is missing.
Lines SyntheticLines(std::size_t bytes);

// One line of at least `bytes` bytes: declarations of the corpus's .dat files joined, their
// comments cut off, so that all of it is code. Empty when the corpus is missing.
std::string SyntheticLongLine(std::size_t bytes);

}  // namespace brenvik::bench
