#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/atomic_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test
{
protected:
    void SetUp() override { folder = vexa::test::freshTestFolder("atomic_file"); }
    void TearDown() override
    {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static uint32_t modeOf(const fs::path& path)
    {
        struct stat info = {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Every entry of the folder but `keep`.
    std::vector<std::string> strays(const fs::path& keep) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path() != keep)
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder;
};

// Checks that a new file gets the content, the requested mode or the umask's default, and that an
// existing file keeps its own mode when it is replaced.
TEST_F(AtomicFile, WritesContentAndKeepsModes)
{
    const mode_t mask = ::umask(022);
    const fs::path plain = folder / "plain.json";
    EXPECT_EQ(vexa::writeFileAtomically(plain, std::string_view("{}\n")), "");
    EXPECT_EQ(read(plain), "{}\n");
    EXPECT_EQ(modeOf(plain), 0644u);

    vexa::AtomicWriteOptions privateFile;
    privateFile.newFileMode = 0600;
    const fs::path secret = folder / "config.json";
    EXPECT_EQ(vexa::writeFileAtomically(secret, std::string_view("a"), privateFile), "");
    EXPECT_EQ(modeOf(secret), 0600u);

    // the user's own choice of mode survives a rewrite, whatever a new file would get
    ::chmod(secret.c_str(), 0640);
    EXPECT_EQ(vexa::writeFileAtomically(secret, std::string_view("bb"), privateFile), "");
    EXPECT_EQ(read(secret), "bb");
    EXPECT_EQ(modeOf(secret), 0640u);
    ::umask(mask);
    EXPECT_TRUE(strays(plain).size() == 1 && strays(plain)[0] == "config.json");
}

// Checks that a write failing at any step before the rename leaves the old file byte for byte,
// reports the failure and leaves no temporary file behind; once the rename has happened the new file
// is in place and the write succeeds, a folder that cannot be flushed only warning in the log.
TEST_F(AtomicFile, FailedStepKeepsOldOrNewFile)
{
    const struct
    {
        vexa::AtomicWriteStep step;
        bool written;
    } cases[] = {
        {vexa::AtomicWriteStep::CreateTemporary, false}, {vexa::AtomicWriteStep::WriteBytes, false},
        {vexa::AtomicWriteStep::SyncFile, false},        {vexa::AtomicWriteStep::Rename, false},
        {vexa::AtomicWriteStep::SyncFolder, true},
    };
    const fs::path target = folder / "settings.json";
    const std::string oldText = "{\"old\": true}\n";
    const std::string newText(3 << 20, 'n'); // several write chunks
    for (const auto& test : cases)
    {
        put(target, oldText);
        vexa::AtomicWriteOptions options;
        options.beforeStep = [&](vexa::AtomicWriteStep step) { return step != test.step; };
        vexa::test::LogCapture log;
        const std::string error = vexa::writeFileAtomically(target, newText, options);
        const int stepNumber = static_cast<int>(test.step);
        if (test.written)
        {
            EXPECT_EQ(error, "") << stepNumber;
            EXPECT_TRUE(log.contains("warning: " + target.string() +
                                     " is written, but its folder could not be "
                                     "flushed to disk"))
                << log.text();
        }
        else
        {
            EXPECT_NE(error.find("cannot write " + target.string()), std::string::npos) << stepNumber << ": " << error;
        }
        EXPECT_EQ(read(target), test.written ? newText : oldText) << "step " << stepNumber;
        EXPECT_TRUE(strays(target).empty()) << "step " << stepNumber << " left " << strays(target).front();
    }
}

// Checks that a write removes the temporary file a writer killed in the middle of an earlier write to
// the same target left, and any other no live writer holds, without a word, and keeps every file that
// is not such a leftover: one a writer still holds locked (under a process id that runs no process
// here, as a writer in another PID namespace has), this process's own, another target's, a name of
// another shape, a folder. A leftover under the id of a running process (pid 1) is removed: ids
// cannot tell a writer's life across namespaces, the lock can.
TEST_F(AtomicFile, RemovesLeftoversOfKilledWriters)
{
    const fs::path target = folder / "scene.ply";
    put(target, "old");
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
    {
        vexa::AtomicWriteOptions options;
        options.beforeStep = [](vexa::AtomicWriteStep step)
        {
            if (step == vexa::AtomicWriteStep::SyncFile)
                ::_exit(3); // like kill -9: no clean-up runs
            return true;
        };
        (void)vexa::writeFileAtomically(target, std::string(100000, 'k'), options);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    ASSERT_EQ(strays(target).size(), 1u) << "the killed writer left no temporary file";
    const std::string left = strays(target).front();
    ASSERT_EQ(left.rfind("scene.ply.tmp-" + std::to_string(killed) + "-", 0), 0u) << left;

    const std::string dead = std::to_string(killed); // its pid runs no process now
    const std::vector<std::string> stale = {"scene.ply.tmp-" + dead + "-1f-2", "scene.ply.tmp-1-1f-2"};
    const std::string held = "scene.ply.tmp-" + dead + "-2e-1";
    const std::vector<std::string> kept = {
        held,
        "scene.ply.tmp-" + std::to_string(::getpid()) + "-1f-2",
        "other.ply.tmp-" + dead + "-1f-2",
        "scene.ply.tmp-" + dead + "-1f-2.bak",
        "scene.ply.tmp-" + dead + "-zz-2",
        "scene.ply.tmp-" + dead,
        "scene.ply.tmp-0-1f-2",
    };
    for (const std::string& name : stale)
        put(folder / name, "stale");
    for (const std::string& name : kept)
        put(folder / name, "kept");
    fs::create_directories(folder / ("scene.ply.tmp-" + dead + "-1f-3"));
    // a live writer whose process this namespace does not see: it holds the lock all its writers take
    const int writer = ::open((folder / held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    vexa::test::LogCapture log;
    EXPECT_EQ(vexa::writeFileAtomically(target, std::string_view("new")), "");
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(log.text(), "");
    EXPECT_FALSE(fs::exists(folder / left));
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / ("scene.ply.tmp-" + dead + "-1f-3")));
    ::close(writer);
}

// Checks that a writer's own temporary file is locked from its creation to its rename, so a writer
// anywhere else (another process, another PID namespace) sees it live and leaves it alone.
TEST_F(AtomicFile, HoldsItsTemporaryFileLocked)
{
    const fs::path target = folder / "config.json";
    std::vector<int> lockResults;
    vexa::AtomicWriteOptions options;
    options.beforeStep = [&](vexa::AtomicWriteStep step)
    {
        if (step != vexa::AtomicWriteStep::WriteBytes && step != vexa::AtomicWriteStep::Rename)
            return true;
        for (const auto& entry : fs::directory_iterator(folder))
        {
            // a new open file description, as another process's, must not get the lock
            const int other = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            lockResults.push_back(other >= 0 ? ::flock(other, LOCK_EX | LOCK_NB) : -2);
            if (other >= 0)
                ::close(other);
        }
        return true;
    };
    EXPECT_EQ(vexa::writeFileAtomically(target, std::string_view("{}"), options), "");
    EXPECT_EQ(lockResults, (std::vector<int>{-1, -1})) << "one look before the bytes, one before the rename";
    EXPECT_EQ(read(target), "{}");
}

// Checks that a file written in pieces, out of order and from several threads at once, gets exactly
// the bytes of its pieces, and that a writer dropped without commit leaves the old file and no stray.
TEST_F(AtomicFile, PieceWriterCommitsOrLeavesOldFile)
{
    const fs::path target = folder / "large.bin";
    std::string expected(5 << 20, '\0');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>('a' + i % 23);
    const size_t pieceBytes = 333333; // pieces that do not line up with the writer's chunks
    const auto piece = [&](size_t p)
    {
        const size_t offset = p * pieceBytes;
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(expected.data()) + offset,
                                        std::min(pieceBytes, expected.size() - offset));
    };
    const size_t pieces = (expected.size() + pieceBytes - 1) / pieceBytes;

    put(target, "old");
    {
        vexa::AtomicFileWriter abandoned(target);
        EXPECT_TRUE(abandoned.writeAt(0, piece(0)));
    }
    EXPECT_EQ(read(target), "old");
    EXPECT_TRUE(strays(target).empty());

    vexa::AtomicFileWriter writer(target);
    ASSERT_EQ(writer.failure(), "");
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // from the end backwards; unsigned, so the loop ends when p wraps below 0
                for (size_t p = pieces - 1 - t; p < pieces; p -= 4)
                    EXPECT_TRUE(writer.writeAt(p * pieceBytes, piece(p)));
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(writer.commit(), "");
    EXPECT_EQ(read(target), expected);
    EXPECT_TRUE(strays(target).empty());
}

// Checks that a writer killed at any point of a save leaves the old file or the new one, never a
// truncated or mixed one: the save runs in a child process that dies at the chosen step.
TEST_F(AtomicFile, KilledWriterNeverLeavesTruncatedFile)
{
    const fs::path target = folder / "config.json";
    const std::string oldText(100000, 'o');
    const std::string newText(2500000, 'n');
    const vexa::AtomicWriteStep steps[] = {vexa::AtomicWriteStep::CreateTemporary, vexa::AtomicWriteStep::WriteBytes,
                                           vexa::AtomicWriteStep::SyncFile, vexa::AtomicWriteStep::Rename,
                                           vexa::AtomicWriteStep::SyncFolder};
    for (const vexa::AtomicWriteStep killAt : steps)
        for (int chunk = 0; chunk < (killAt == vexa::AtomicWriteStep::WriteBytes ? 3 : 1); ++chunk)
        {
            put(target, oldText);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                int seen = 0;
                vexa::AtomicWriteOptions options;
                options.beforeStep = [&](vexa::AtomicWriteStep step)
                {
                    if (step == killAt && seen++ == chunk)
                        ::_exit(3); // dies like a crash: no clean-up runs
                    return true;
                };
                const std::string error = vexa::writeFileAtomically(target, newText, options);
                ::_exit(error.empty() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
            const std::string found = read(target);
            EXPECT_TRUE(found == oldText || found == newText)
                << "step " << static_cast<int>(killAt) << " chunk " << chunk << ": " << found.size() << " bytes";
            for (const std::string& name : strays(target)) // a crash may leave its temporary file
                fs::remove(folder / name);
        }
}

// Checks that targets that are not regular files, and folders that cannot be written, are refused
// without touching anything.
TEST_F(AtomicFile, RefusesWhatCannotBeReplaced)
{
    const fs::path fifo = folder / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(vexa::writeFileAtomically(fifo, std::string_view("x")).find("not a regular file"), std::string::npos);
    fs::create_directories(folder / "sub");
    EXPECT_NE(vexa::writeFileAtomically(folder / "sub", std::string_view("x")), "");
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    EXPECT_NE(vexa::writeFileAtomically(folder / "missing" / "a.json", std::string_view("x")), "");
    EXPECT_NE(vexa::writeFileAtomically(fs::path(), std::string_view("x")), "");

    if (::geteuid() != 0) // root writes into read-only folders anyway
    {
        const fs::path locked = folder / "locked";
        fs::create_directories(locked);
        put(locked / "a.json", "old");
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_NE(vexa::writeFileAtomically(locked / "a.json", std::string_view("new")), "");
        EXPECT_EQ(read(locked / "a.json"), "old");
        fs::permissions(locked, fs::perms::owner_all);
    }
}

// Checks that a target kept as a symbolic link (absolute, relative to another folder, a chain of two,
// or a link to a file not there yet) stays that link, and that the file it ends at gets the content
// and keeps its mode; a loop of links is refused without writing anything.
TEST_F(AtomicFile, WritesThroughSymbolicLinks)
{
    const fs::path dotfiles = folder / "dotfiles";
    const fs::path config = folder / "config";
    fs::create_directories(dotfiles);
    fs::create_directories(config);
    put(dotfiles / "config.json", "old");
    fs::permissions(dotfiles / "config.json", fs::perms(0640));

    struct Case
    {
        const char* name;
        fs::path link;        // written through
        fs::path linkTo;      // what the link holds
        fs::path destination; // where the content must land
    };
    const Case cases[] = {
        {"absolute", config / "absolute.json", dotfiles / "config.json", dotfiles / "config.json"},
        {"relative", config / "relative.json", "../dotfiles/config.json", dotfiles / "config.json"},
        {"chain", config / "chain.json", "relative.json", dotfiles / "config.json"},
        {"dangling", config / "new.json", "../dotfiles/new.json", dotfiles / "new.json"},
    };
    for (const Case& c : cases)
    {
        fs::create_symlink(c.linkTo, c.link);
        const std::string content = std::string("content through ") + c.name;
        vexa::AtomicWriteOptions options;
        options.newFileMode = 0600;
        EXPECT_EQ(vexa::writeFileAtomically(c.link, std::string_view(content), options), "") << c.name;
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.name << ": the link was replaced by a file";
        EXPECT_EQ(fs::read_symlink(c.link), c.linkTo) << c.name;
        EXPECT_EQ(read(c.destination), content) << c.name;
        EXPECT_EQ(modeOf(c.destination), c.destination.filename() == "new.json" ? 0600u : 0640u) << c.name;
    }
    EXPECT_EQ(strays(fs::path()).size(), 2u) << "a temporary file was left in the folder";
    for (const fs::path& f : {dotfiles, config})
        for (const auto& entry : fs::directory_iterator(f))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

    const fs::path loop = config / "loop.json";
    fs::create_symlink("loop.json", loop);
    EXPECT_NE(vexa::writeFileAtomically(loop, std::string_view("x")).find("symbolic link"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(loop));
}

} // namespace
