// Seeded mutations of outside input for the mutation run: bit flips,
// truncation, splicing, huge numbers, odd encodings, deep nesting and
// hostile names. The same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TRandom {
public:
    explicit TRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // 0 .. n-1; 0 for n 0.
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
    bool Percent(unsigned p) { return Below(100) < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }

private:
    uint64_t state_;
};

// Names and values that try to leave a folder, open a device or a stream,
// or confuse the GBK/UTF-16 split. outsideFolder (with its trailing
// separator) is where a write outside the program's folders would be seen.
std::vector<std::string> HostileNames(const std::string& outsideFolder);

// One to four mutations of input. others are further valid inputs of the
// same kind, for splicing. xml adds the mutations that only mean something
// in an XML text; hostile values replace attribute values.
std::string Mutate(TRandom& rng, const std::string& input, const std::vector<std::string>& others, bool xml,
                   const std::vector<std::string>& hostile);

// Replaces the value of the first (or a random) occurrence of attribute
// name="..." in an XML text; the text unchanged when there is none.
std::string ReplaceAttribute(TRandom& rng, const std::string& xml, const std::string& name, const std::string& value);
