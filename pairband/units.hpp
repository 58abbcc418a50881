// Numbered output units. A unit's file is opened in the working directory on
// its first write, under the name "fort.<unit>", and stays open until the end
// of the run.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "textio/output_set.hpp"

namespace pairband {

class Units {
public:
    virtual ~Units() = default;
    // The stream of `unit`, opened on first use.
    virtual std::ostream& unit(int unit) = 0;
};

// Files "fort.<unit>" in a directory, written as a textio::OutputSet: they
// replace the files of an earlier run only when commit() is called at the
// normal end of the run, and a run that ends otherwise leaves the folder as
// it was. A file that cannot be created is a fatal condition, reported on
// `log`.
class FileUnits : public Units {
public:
    FileUnits(const std::filesystem::path& dir, std::ostream& log);
    std::ostream& unit(int unit) override;

    // Puts every file in place; textio::InputError when one cannot be.
    void commit() { files_.commit(); }

private:
    std::ostream& log_;
    textio::OutputSet files_;  // declared before the streams on its files
    std::map<int, textio::OutputStream> streams_;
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
