// The outline of a text, for an editor: the code blocks and folds it can fold away, the routines
// it can list and jump to, and the declarations of a data file. Read by the same first words and
// the same pairing as the indentation (a closer pairs with the nearest open opener of any kind; a
// routine line ends the code blocks still open), so what an editor folds is what is indented.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Formatter.h"

namespace brenvik {

struct Outline {
  // A code block or a fold, from its opener's line to its closer's, 1-based. An ELSE ends the
  // block before it (at the line above) and starts one of its own.
  struct Block {
    std::size_t first = 0;
    std::size_t last = 0;
    bool fold = false;
    std::string title;  // of a fold: its opener's text up to ";%", as the teach pendant shows it
  };
  // A DEF, DEFFCT or DEFDAT with its name, from its line to the line that closes it (or to the
  // last line of the text when nothing does).
  struct Routine {
    std::size_t first = 0;
    std::size_t last = 0;
    std::string head;  // "DEF", "DEFFCT" or "DEFDAT", as written
    std::string name;
    bool global = false;  // GLOBAL DEF, GLOBAL DEFFCT, or DEFDAT ... PUBLIC
  };
  // A declaration of a data file: DECL, a type, SIGNAL, STRUC or ENUM with the name it declares.
  struct Declaration {
    std::size_t line = 0;
    std::string name;
    std::string type;  // the type word (or SIGNAL, STRUC, ENUM) as written
    bool global = false;
  };
  std::vector<Block> blocks;  // in the order of their closers, then the blocks left open
  std::vector<Routine> routines;
  std::vector<Declaration> declarations;  // of a data file only
};

Outline OutlineOf(std::string_view bytes, const TSettings& settings, SourceKind kind);

}  // namespace brenvik
