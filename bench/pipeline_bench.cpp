// Throughput of the line pipeline, in memory: the engine's RewriteLine and FormatLines against
// the plain-reading reference pipeline (tests/reference), over the real KRL programs of the
// corpus, a large synthetic file built from them, hostile lines, and a line-length series.
//
//   build/bench/brenvik_bench                          everything
//   build/bench/brenvik_bench --benchmark_filter=Corpus
//
// bytes_per_second counts the bytes of the input lines (line ends not included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "config/U_Config.h"
#include "engine/U_Brenvik_KRL.h"
#include "tests/reference/ReferencePipeline.h"

namespace {

using brenvik::TSettings;
using brenvik::bench::ByteCount;
using brenvik::bench::CorpusLines;
using brenvik::bench::Lcg;
using brenvik::bench::Lines;

const Lines& SyntheticLines() {
  static const Lines lines = brenvik::bench::SyntheticLines(50u * 1000u * 1000u);
  return lines;
}

// Start-up defaults of the settings: spacing on, every category upper case but the last.
TSettings DefaultSettings() { return TSettings{}; }

// Every stage at work: spacing on and every category set.
TSettings AllOnSettings() {
  TSettings s;
  s.CAP_CorvaneFunctionStrings = brenvik::CapitalizationMode::Lowercase;
  return s;
}

template <typename Rewrite>
void RunRewrite(benchmark::State& state, const Lines& lines, const TSettings& settings,
                Rewrite rewrite) {
  if (lines.empty()) {
    state.SkipWithError("corpus not found at " BRENVIK_CORPUS_DIR);
    return;
  }
  for (auto _ : state) {
    for (const std::string& line : lines) {
      std::string out = rewrite(line, settings);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ByteCount(lines)));
}

std::string Engine(std::string_view line, const TSettings& s) {
  return brenvik::RewriteLine(line, s);
}
std::string Reference(std::string_view line, const TSettings& s) {
  return brenvik::reference::RewriteLine(line, s);
}

// ---- Real programs -------------------------------------------------------------------------

void BM_Corpus_RewriteLine(benchmark::State& state) {
  RunRewrite(state, CorpusLines(), DefaultSettings(), Engine);
}
void BM_Corpus_RewriteLine_Reference(benchmark::State& state) {
  RunRewrite(state, CorpusLines(), DefaultSettings(), Reference);
}
void BM_Corpus_RewriteLine_AllOn(benchmark::State& state) {
  RunRewrite(state, CorpusLines(), AllOnSettings(), Engine);
}
void BM_Corpus_RewriteLine_AllOn_Reference(benchmark::State& state) {
  RunRewrite(state, CorpusLines(), AllOnSettings(), Reference);
}

// The whole in-memory pipeline of a file (with indentation), on a fresh copy of the lines each
// time; the copy is not timed.
template <void (*Format)(Lines&, const TSettings&, brenvik::SourceKind)>
void RunFormatLines(benchmark::State& state, const Lines& source) {
  if (source.empty()) {
    state.SkipWithError("corpus not found at " BRENVIK_CORPUS_DIR);
    return;
  }
  const TSettings settings = DefaultSettings();
  for (auto _ : state) {
    state.PauseTiming();
    Lines lines = source;
    state.ResumeTiming();
    Format(lines, settings, brenvik::SourceKind::kProgram);
    benchmark::DoNotOptimize(lines.data());
    state.PauseTiming();
    lines = Lines();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ByteCount(source)));
}

void BM_Corpus_FormatLines(benchmark::State& state) {
  RunFormatLines<brenvik::FormatLines>(state, CorpusLines());
}
void BM_Corpus_FormatLines_Reference(benchmark::State& state) {
  RunFormatLines<brenvik::reference::FormatLines>(state, CorpusLines());
}

// The pipeline of a whole file as FormatSourceFile runs it, without the disk: the file's bytes
// cut into lines, formatted and written out in pieces (to a sink that drops them). The corpus
// as its files are (mostly LF line ends) and with CR LF line ends.
struct DroppingSink final : brenvik::ByteSink {
  std::size_t bytes = 0;
  void Write(std::string_view text) override { bytes += text.size(); }
};

std::string CorpusText(std::string_view line_end) {
  std::string text;
  for (const Lines& file : brenvik::bench::CorpusFiles()) {
    for (const std::string& line : file) {
      text += line;
      text += line_end;
    }
  }
  return text;
}

void RunFormatText(benchmark::State& state, const std::string& text,
                   const brenvik::FormatOptions& options = {}) {
  if (text.empty()) {
    state.SkipWithError("corpus not found at " BRENVIK_CORPUS_DIR);
    return;
  }
  const TSettings settings = DefaultSettings();
  for (auto _ : state) {
    DroppingSink sink;
    brenvik::FormatText(text, settings, sink, {}, options);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Corpus_FormatText_LF(benchmark::State& state) {
  static const std::string text = CorpusText("\n");
  RunFormatText(state, text);
}
void BM_Corpus_FormatText_CRLF(benchmark::State& state) {
  static const std::string text = CorpusText("\r\n");
  RunFormatText(state, text);
}

// ---- The large synthetic file --------------------------------------------------------------

void BM_Synthetic50MB_RewriteLine(benchmark::State& state) {
  RunRewrite(state, SyntheticLines(), DefaultSettings(), Engine);
}
void BM_Synthetic50MB_FormatLines(benchmark::State& state) {
  RunFormatLines<brenvik::FormatLines>(state, SyntheticLines());
}
void BM_Synthetic50MB_FormatText(benchmark::State& state) {
  static const std::string text = brenvik::JoinLines(SyntheticLines());
  RunFormatText(state, text);
}
// The same with the structure's diagnostics collected (counted, as an editor's list would take
// them), and with one line of the middle alone allowed to change (--lines).
void BM_Synthetic50MB_FormatText_Diagnostics(benchmark::State& state) {
  static const std::string text = brenvik::JoinLines(SyntheticLines());
  struct Counting final : brenvik::DiagnosticSink {
    std::size_t told = 0;
    void Report(const brenvik::Diagnostic&) override { ++told; }
  } counting;
  RunFormatText(state, text, {.diagnostics = &counting});
  state.counters["diagnostics"] =
      static_cast<double>(counting.told) / static_cast<double>(state.iterations());
}
void BM_Synthetic50MB_FormatText_OneLine(benchmark::State& state) {
  static const std::string text = brenvik::JoinLines(SyntheticLines());
  const std::size_t middle = brenvik::CountLines(text) / 2;
  const std::vector<brenvik::LineRange> one = {{middle, middle}};
  RunFormatText(state, text, {.lines = one});
}
// The same inside one fold that pairs at the end: the level of its opener depends on the last
// line, so every line is also read ahead once (the most a look ahead reads). The fold closers
// without a partner of the corpus (one file has one) are left out, or the first would pair
// with the outer fold.
std::string InOneFold(const Lines& lines) {
  const auto is = [](std::string_view line, std::string_view word) {
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    }
    return line.size() == word.size() ||
           !std::isalnum(static_cast<unsigned char>(line[word.size()]));
  };
  std::string text = ";FOLD all\r\n";
  std::size_t open = 1;
  for (const std::string& line : lines) {
    if (is(line, ";ENDFOLD")) {
      if (open == 1) continue;
      --open;
    } else if (is(line, ";FOLD")) {
      ++open;
    }
    text += line;
    text += "\r\n";
  }
  return text + ";ENDFOLD\r\n";
}
void BM_Synthetic50MB_InOneFold_FormatText(benchmark::State& state) {
  static const std::string text = InOneFold(SyntheticLines());
  RunFormatText(state, text);
}
// A single line of 50 MB, formatted in pieces.
void BM_SyntheticLine50MB_FormatText(benchmark::State& state) {
  static const std::string text = brenvik::bench::SyntheticLongLine(50u * 1000u * 1000u);
  RunFormatText(state, text);
}
// Also split and join: the work of a whole run without the disk.
void BM_Synthetic50MB_SplitFormatJoin(benchmark::State& state) {
  const Lines& source = SyntheticLines();
  if (source.empty()) {
    state.SkipWithError("corpus not found at " BRENVIK_CORPUS_DIR);
    return;
  }
  const std::string bytes = brenvik::JoinLines(source);
  const TSettings settings = DefaultSettings();
  for (auto _ : state) {
    Lines lines = brenvik::SplitLines(bytes);
    benchmark::DoNotOptimize(brenvik::JoinLines(lines));
    brenvik::FormatLines(lines, settings);
    benchmark::DoNotOptimize(brenvik::JoinLines(lines));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// ---- Hostile lines -------------------------------------------------------------------------

std::string EqualsAndQuotes() {
  Lcg rng(1);
  std::string line;
  const char pick[] = {'=', '=', '=', '"', '\''};
  for (int i = 0; i < 10000; ++i) line += pick[rng.Below(5)];
  return line;
}

std::string ManyKeywords() {
  const brenvik::WordTable tables[] = {
      brenvik::ProgramFlowStrings,    brenvik::SetupCommandStrings,
      brenvik::MotionCommandStrings,  brenvik::MathAndFunctionStrings,
      brenvik::IOCommandStrings,      brenvik::TypeDefinitionStrings,
      brenvik::SystemVariableStrings, brenvik::CorvaneFunctionStrings};
  std::vector<std::string_view> all;
  for (const auto& table : tables) all.insert(all.end(), table.begin(), table.end());
  if (all.empty()) return std::string(5000, 'x');
  Lcg rng(2);
  std::string line;
  for (int i = 0; i < 5000; ++i) {
    std::string word(all[rng.Below(static_cast<std::uint32_t>(all.size()))]);
    for (char& c : word) {
      if (rng.Below(2))
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      else
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word[0] == ';') word.erase(0, 1);  // keep the line free of comments
    line += word;
    line += ' ';
  }
  return line;
}

std::string OrAndChain() {
  std::string line;
  const char* forms[] = {")OR(", ") or(", ")Or (", ")AND(", ") and(", ")aNd ("};
  for (int i = 0; i < 2000; ++i) line += forms[i % 6];
  return line;
}

template <typename Rewrite>
void RunLine(benchmark::State& state, const std::string& line, Rewrite rewrite) {
  const TSettings settings = AllOnSettings();
  for (auto _ : state) {
    std::string out = rewrite(line, settings);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void BM_Hostile_EqualsAndQuotes10k(benchmark::State& state) {
  RunLine(state, EqualsAndQuotes(), Engine);
}
void BM_Hostile_EqualsAndQuotes10k_Reference(benchmark::State& state) {
  RunLine(state, EqualsAndQuotes(), Reference);
}
void BM_Hostile_Keywords5000(benchmark::State& state) { RunLine(state, ManyKeywords(), Engine); }
void BM_Hostile_Keywords5000_Reference(benchmark::State& state) {
  RunLine(state, ManyKeywords(), Reference);
}
void BM_Hostile_Blanks100k(benchmark::State& state) {
  RunLine(state, std::string(100000, ' '), Engine);
}
// The plain reading is quadratic in a run of blanks (22 s for 100,000), so it gets a tenth.
void BM_Hostile_Blanks10k(benchmark::State& state) {
  RunLine(state, std::string(10000, ' '), Engine);
}
void BM_Hostile_Blanks10k_Reference(benchmark::State& state) {
  RunLine(state, std::string(10000, ' '), Reference);
}
void BM_Hostile_OrAnd12k(benchmark::State& state) { RunLine(state, OrAndChain(), Engine); }
void BM_Hostile_OrAnd12k_Reference(benchmark::State& state) {
  RunLine(state, OrAndChain(), Reference);
}

// ---- Cost against line length --------------------------------------------------------------

// A typical statement repeated to the given length: the reported complexity should be O(N).
void BM_LineLength(benchmark::State& state) {
  const std::string unit = "IF ($IN[1]==TRUE)AND(x>=b) THEN pos.x=a*2,lin_rel {x 10,y 20} ";
  std::string line;
  while (line.size() < static_cast<std::size_t>(state.range(0))) line += unit;
  line.resize(static_cast<std::size_t>(state.range(0)));
  const TSettings settings = AllOnSettings();
  for (auto _ : state) {
    std::string out = brenvik::RewriteLine(line, settings);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.SetComplexityN(state.range(0));
}

// The same through FormatText, whose scanner hands a long line on in pieces: from 100 bytes to
// 10 MB, past the piece size of 256 KB.
void BM_LineLength_FormatText(benchmark::State& state) {
  const std::string unit = "IF ($IN[1]==TRUE)AND(x>=b) THEN pos.x=a*2,lin_rel {x 10,y 20} ";
  std::string line;
  while (line.size() < static_cast<std::size_t>(state.range(0))) line += unit;
  line.resize(static_cast<std::size_t>(state.range(0)));
  const TSettings settings = AllOnSettings();
  for (auto _ : state) {
    DroppingSink sink;
    brenvik::FormatText(line, settings, sink);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_Corpus_RewriteLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_RewriteLine_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_RewriteLine_AllOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_RewriteLine_AllOn_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_FormatLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_FormatLines_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_FormatText_LF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_FormatText_CRLF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthetic50MB_FormatText)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Synthetic50MB_FormatText_Diagnostics)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Synthetic50MB_FormatText_OneLine)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Synthetic50MB_InOneFold_FormatText)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SyntheticLine50MB_FormatText)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Synthetic50MB_RewriteLine)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Synthetic50MB_FormatLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Synthetic50MB_SplitFormatJoin)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Hostile_EqualsAndQuotes10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hostile_EqualsAndQuotes10k_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hostile_Keywords5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hostile_Keywords5000_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hostile_Blanks100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hostile_Blanks10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hostile_Blanks10k_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hostile_OrAnd12k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hostile_OrAnd12k_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineLength)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_LineLength_FormatText)
    ->RangeMultiplier(10)
    ->Range(100, 10000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
