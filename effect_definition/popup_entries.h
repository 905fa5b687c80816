// A popup's entries as the host is given them: one text of names separated
// by '|', "Horizontal|Vertical". Every binding reads the entries through this
// one reader, and matches a name a user typed by the same rule: the whole
// name, letters in any case. Language core only and constexpr throughout, so
// that the plug-in can use it and the definition can check itself at compile
// time.
#pragma once

namespace effect_definition {

// One entry's name inside the text: not terminated.
struct EntryName {
    const char* text;
    int length;
};

constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A terminated text as an entry name.
constexpr EntryName NameOf(const char* text) {
    int length = 0;
    while (text[length] != '\0') ++length;
    return EntryName{text, length};
}

// Whether two names are the same but for the case of their letters.
constexpr bool SameName(EntryName a, EntryName b) {
    if (a.length != b.length) return false;
    for (int i = 0; i < a.length; ++i) {
        if (LowerAscii(a.text[i]) != LowerAscii(b.text[i])) return false;
    }
    return true;
}

class PopupEntries {
  public:
    // `text` is null or terminated; null and "" hold no entry.
    constexpr explicit PopupEntries(const char* text) : text_(text ? text : "") {}

    constexpr int Count() const {
        if (text_[0] == '\0') return 0;
        int count = 1;
        for (const char* c = text_; *c != '\0'; ++c) {
            if (*c == '|') ++count;
        }
        return count;
    }

    // Entry `number`, counted from 1; an empty name outside 1 to Count().
    constexpr EntryName Entry(int number) const {
        if (number < 1 || number > Count()) return EntryName{"", 0};
        const char* start = text_;
        for (int i = 1; i < number; ++i) {
            while (*start != '|') ++start;
            ++start;
        }
        int length = 0;
        while (start[length] != '\0' && start[length] != '|') ++length;
        return EntryName{start, length};
    }

    // The number of the entry called `name` in any case; 0 for none, and for
    // an empty name, which never chooses an entry.
    constexpr int Find(EntryName name) const {
        if (name.length == 0) return 0;
        for (int number = 1; number <= Count(); ++number) {
            if (SameName(Entry(number), name)) return number;
        }
        return 0;
    }

    // The length of the longest entry name.
    constexpr int LongestName() const {
        int longest = 0;
        for (int number = 1; number <= Count(); ++number) {
            if (Entry(number).length > longest) longest = Entry(number).length;
        }
        return longest;
    }

  private:
    const char* text_;
};

}  // namespace effect_definition
