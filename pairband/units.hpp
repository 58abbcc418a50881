// Numbered output units. A unit's file is created (or replaced) in the
// working directory on its first write, under the name "fort.<unit>", and
// stays open until the end of the run.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace pairband {

class Units {
public:
    virtual ~Units() = default;
    // The stream of `unit`, opened on first use.
    virtual std::ostream& unit(int unit) = 0;
};

// Files "fort.<unit>" in a directory. A file that cannot be created is a
// fatal condition, reported on `log`.
class FileUnits : public Units {
public:
    FileUnits(std::filesystem::path dir, std::ostream& log);
    std::ostream& unit(int unit) override;

    // Closes and removes every file this object created: a run that does
    // not end normally leaves no curve files behind.
    void discard();

private:
    std::filesystem::path dir_;
    std::ostream& log_;
    std::map<int, std::unique_ptr<std::ofstream>> files_;
};

// In-memory units, for tests.
class StringUnits : public Units {
public:
    std::ostream& unit(int unit) override { return streams_[unit]; }
    bool opened(int unit) const { return streams_.count(unit) != 0; }
    std::string text(int unit) const {
        auto it = streams_.find(unit);
        return it == streams_.end() ? std::string() : it->second.str();
    }

private:
    std::map<int, std::ostringstream> streams_;
};

}  // namespace pairband
