// Writes the tries of the carried hyphenation lists as constant tables, so a
// book's first layout reads them in place instead of parsing the lists.
//   hyph_trie_gen OUT.cpp ENGLISH.pat.txt FINNISH.pat.txt
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reader/hyph_trie.h"
#include "reader/hyphen.h"

namespace {

// Emits one C array definition, 24 values per line. Each value is widened to unsigned long, so
// uint8_t and uint32_t vectors print with one format.
template <class T>
void write_array(FILE* out, const char* type, const std::string& name, const std::vector<T>& values) {
  std::fprintf(out, "const %s %s[] = {", type, name.c_str());
  for (size_t i = 0; i < values.size(); i++)
    std::fprintf(out, "%s%lu,", i % 24 == 0 ? "\n" : "", static_cast<unsigned long>(values[i]));
  std::fprintf(out, "\n};\n");
}

// Reads the whole pattern list, builds its trie and writes five arrays prefixed by name, then one
// HyphTrie constant pointing at them. It returns false only when the file cannot be opened.
bool write_trie(FILE* out, const char* path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hyph_trie_gen: cannot read %s\n", path);
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HyphTrieData trie;
  hyph_trie_build(text.data(), text.size(), &trie);
  write_array(out, "uint8_t", name + "Code", trie.code);
  write_array(out, "uint32_t", name + "Base", trie.base);
  write_array(out, "uint32_t", name + "Check", trie.check);
  write_array(out, "uint32_t", name + "DigitsAt", trie.digits_at);
  write_array(out, "uint8_t", name + "Digits", trie.digits);
  const char* n = name.c_str();
  // The initializer lists the arrays, then trie.base.size(), the pattern count and the longest
  // value, in that order.
  std::fprintf(out, "const HyphTrie %s = {%sCode, %sBase, %sCheck, %sDigitsAt, %sDigits, %zu, %d, %d};\n\n", n, n, n,
               n, n, n, trie.base.size(), trie.pattern_count, trie.longest);
  return true;
}

}  // namespace

// Output goes to OUT.cpp.part and is renamed only when every step succeeded. The tables sit in an
// unnamed namespace, and only hyph_builtin_trie maps the two language codes to them, returning
// null for any other code.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hyph_trie_gen OUT.cpp ENGLISH.pat.txt FINNISH.pat.txt\n");
    return 2;
  }
  std::string temp = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "// Made by tools/hyph_trie_gen from the carried pattern lists.\n#include <cstdint>\n\n"
                    "#include \"reader/hyph_trie.h\"\n#include \"reader/hyphen.h\"\n\nnamespace {\n\n");
  // Because of &&, the Finnish list is not read when the English one fails. The closing lines are
  // still written, and the part file is then removed.
  bool ok = write_trie(out, argv[2], "kEnglish") && write_trie(out, argv[3], "kFinnish");
  std::fprintf(out, "}  // namespace\n\nconst HyphTrie* hyph_builtin_trie(int language) {\n"
                    "  if (language == kHyphEnglish) return &kEnglish;\n"
                    "  if (language == kHyphFinnish) return &kFinnish;\n  return nullptr;\n}\n");
  // The fclose result is folded into ok, so a failed final flush also discards the part file.
  ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), argv[1]) != 0) {
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
