#pragma once

#include <string>

#include "random.hpp"

namespace obs_sim {

enum class Language { LATIN, JAPANESE };

/// Makes the words of dialogue, names and descriptions from word lists.
class TextSource {
 public:
  TextSource(Language language, uint64_t seed) : language_(language), random_(seed) {}

  /// The next token of running text: a word (Latin, with its trailing punctuation) or a short
  /// phrase (Japanese). `sentence_start` tells whether it begins a sentence.
  std::u32string next_token(bool& sentence_start);
  /// Ends a sentence that stops after `token`.
  std::u32string close_sentence(std::u32string token) const;
  /// A speaker's name.
  std::u32string name();
  /// A short heading, e.g. an item's name.
  std::u32string heading();

  Language language() const { return language_; }

 private:
  Language language_;
  Random random_;
};

}  // namespace obs_sim
