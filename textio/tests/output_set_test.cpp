// The output set: files written under temporary names, put in place together
// at commit, undone together when one of them cannot be put in place, and
// removed without a trace when the run does not get that far.
#include "textio/output_set.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "textio/errors.hpp"
#include "textio/tests/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using program_test::changed_entries;
using program_test::folder_state;
using program_test::slurp;
using program_test::spit;

class OutputSetTest : public program_test::ScratchFolder {
protected:
    OutputSetTest() : ScratchFolder("textio_output_set") {}

    ino_t inode(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(::lstat((dir_ / name).c_str(), &st), 0) << name;
        return st.st_ino;
    }
};

TEST_F(OutputSetTest, FilesAppearOnlyAtCommitAndTheirTemporariesGo) {
    spit(dir_ / "b.out", "earlier b\n");
    const auto before = folder_state(dir_);
    textio::OutputSet files(dir_);
    textio::OutputStream a = files.open("a.out");
    textio::OutputStream b = files.open("b.out");
    ASSERT_TRUE(a.is_open() && b.is_open());
    EXPECT_FALSE(a.replaces());
    EXPECT_TRUE(b.replaces());
    a << "new a\n";
    b << "new b\n";
    b.flush();  // written out, still under the temporary name
    EXPECT_EQ(slurp(dir_ / textio::OutputSet::temporary_name("b.out")), "new b\n");
    EXPECT_EQ(textio::OutputSet::temporary_name("b.out"), ".b.out.tmp-" + std::to_string(::getpid()));
    EXPECT_EQ(changed_entries(before, folder_state(dir_)),
              (std::vector<std::string>{textio::OutputSet::temporary_name("a.out"),
                                        textio::OutputSet::temporary_name("b.out")}));

    files.commit();
    EXPECT_EQ(slurp(dir_ / "a.out"), "new a\n");
    EXPECT_EQ(slurp(dir_ / "b.out"), "new b\n");
    EXPECT_EQ(folder_state(dir_).size(), 2u);  // no temporary, no backup
    b << "after the commit\n" << std::flush;  // goes nowhere
    EXPECT_FALSE(b);
    EXPECT_EQ(slurp(dir_ / "b.out"), "new b\n");
}

TEST_F(OutputSetTest, ASetThatIsNotCommittedLeavesNoTrace) {
    spit(dir_ / "a.out", "earlier a\n");
    const auto before = folder_state(dir_);
    {
        textio::OutputSet files(dir_);
        textio::OutputStream a = files.open("a.out");
        textio::OutputStream c = files.open("c.out");
        a << "new a\n";
        c << std::string(200000, 'c');  // more than a buffer: part of it is in the file already
    }
    EXPECT_EQ(changed_entries(before, folder_state(dir_)), std::vector<std::string>{});
}

// Three files, the second new, the third blocked at commit by a folder in
// its place: the first comes back as it was (the same file), the second goes.
TEST_F(OutputSetTest, ARenameThatFailsUndoesTheOnesBefore) {
    spit(dir_ / "a.out", "earlier a\n");
    const ino_t earlier_a = inode("a.out");
    textio::OutputSet files(dir_);
    for (const char* name : {"a.out", "b.out", "c.out"}) files.open(name) << "new " << name << "\n";
    fs::create_directory(dir_ / "c.out");
    const auto before = folder_state(dir_);
    try {
        files.commit();
        ADD_FAILURE() << "no error";
    } catch (const textio::InputError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot put the output file 'c.out' in place (Is a directory)", 0), 0u)
            << e.what();
    }
    auto after = folder_state(dir_);
    std::erase_if(after, [](const auto& e) { return e.first[0] == '.'; });
    auto expected = before;
    std::erase_if(expected, [](const auto& e) { return e.first[0] == '.'; });
    EXPECT_EQ(changed_entries(expected, after), std::vector<std::string>{});
    EXPECT_EQ(folder_state(dir_).size(), after.size());  // no temporary, no backup
    EXPECT_EQ(inode("a.out"), earlier_a);
}

TEST_F(OutputSetTest, WhatCannotBeOpened) {
    fs::create_directory(dir_ / "folder");
    textio::OutputSet files(dir_);
    EXPECT_FALSE(files.open("folder").is_open());            // a folder in the place of the file
    EXPECT_FALSE(files.open("no/such/place").is_open());     // no folder for the temporary
    EXPECT_TRUE(files.open("twice").is_open());
    EXPECT_FALSE(files.open("twice").is_open());             // a name once per set
    textio::OutputSet elsewhere(dir_ / "missing");
    EXPECT_FALSE(elsewhere.open("a.out").is_open());
    if (::geteuid() != 0) {  // permissions do not stop root
        spit(dir_ / "locked", "keep\n");
        fs::permissions(dir_ / "locked", fs::perms::owner_read);
        EXPECT_FALSE(files.open("locked").is_open());
    }
}

// A temporary and a backup of the same names, left by a killed process that
// had this process number, are taken over.
TEST_F(OutputSetTest, LeftoversOfAKilledProcessOfTheSameNumberAreTakenOver) {
    spit(dir_ / "a.out", "earlier a\n");
    spit(dir_ / textio::OutputSet::temporary_name("a.out"), "left over\n");
    spit(dir_ / (".a.out.old-" + std::to_string(::getpid())), "left over\n");
    textio::OutputSet files(dir_);
    textio::OutputStream a = files.open("a.out");
    ASSERT_TRUE(a.is_open());
    a << "new a\n";
    files.commit();
    EXPECT_EQ(slurp(dir_ / "a.out"), "new a\n");
    EXPECT_EQ(folder_state(dir_).size(), 1u);
}

TEST_F(OutputSetTest, StreamsMoveWithTheirFiles) {
    textio::OutputSet files(dir_);
    textio::OutputStream kept;
    EXPECT_FALSE(kept.is_open());
    EXPECT_FALSE(kept);
    textio::OutputStream opened = files.open("a.out");
    kept = std::move(opened);
    EXPECT_TRUE(kept.is_open());
    EXPECT_FALSE(opened.is_open());
    kept << "through the moved stream\n";
    textio::OutputStream moved(std::move(kept));
    moved << "and again\n";
    EXPECT_TRUE(moved);
    files.commit();
    EXPECT_EQ(slurp(dir_ / "a.out"), "through the moved stream\nand again\n");
}

// A name may hold folders (or be a whole path): the temporary stands beside
// the file in that folder. One file reached by two spellings is opened once.
TEST_F(OutputSetTest, NamesWithFoldersKeepTheirTemporariesBesideThem) {
    fs::create_directory(dir_ / "data");
    spit(dir_ / "data" / "a.out", "earlier a\n");
    const auto before = folder_state(dir_);
    textio::OutputSet files(dir_);
    textio::OutputStream a = files.open("data/a.out");
    textio::OutputStream b = files.open((dir_ / "data" / "b.out").string());
    ASSERT_TRUE(a.is_open() && b.is_open());
    EXPECT_TRUE(a.replaces());
    EXPECT_FALSE(files.open("data/../data/a.out").is_open());
    EXPECT_FALSE(files.open("data/").is_open());  // no file name
    a << "new a\n";
    b << "new b\n" << std::flush;
    EXPECT_EQ(slurp(dir_ / "data" / textio::OutputSet::temporary_name("b.out")), "new b\n");
    EXPECT_EQ(changed_entries(before, folder_state(dir_)),
              (std::vector<std::string>{"data/" + textio::OutputSet::temporary_name("a.out"),
                                        "data/" + textio::OutputSet::temporary_name("b.out")}));
    files.commit();
    EXPECT_EQ(slurp(dir_ / "data" / "a.out"), "new a\n");
    EXPECT_EQ(slurp(dir_ / "data" / "b.out"), "new b\n");
    EXPECT_EQ(folder_state(dir_).size(), 3u);  // the folder and its two files
}

// A device holds no earlier file: it is written where it stands, never
// replaced, and a write that fails there (a full device) fails the commit
// before any file is put in place.
TEST_F(OutputSetTest, DevicesAreWrittenWhereTheyStand) {
    spit(dir_ / "a.out", "earlier a\n");
    {
        textio::OutputSet files(dir_);
        textio::OutputStream null = files.open("/dev/null");
        ASSERT_TRUE(null.is_open());
        EXPECT_FALSE(null.replaces());
        null << "nothing\n";
        files.commit();
    }
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
    const auto before = folder_state(dir_);
    textio::OutputSet files(dir_);
    files.open("a.out") << "new a\n";
    textio::OutputStream full = files.open("/dev/full");
    ASSERT_TRUE(full.is_open());
    full << "more than the device takes\n";
    try {
        files.commit();
        ADD_FAILURE() << "no error";
    } catch (const textio::InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "could not write the file '/dev/full' (No space left on device): no output file was put in place");
    }
    EXPECT_EQ(changed_entries(before, folder_state(dir_)), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/full")));
}

}  // namespace
