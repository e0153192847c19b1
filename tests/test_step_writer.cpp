// The step file written by several threads in chunks must be the file the
// sequential writer makes, byte for byte; a failing write must stop every
// thread and publish nothing. Also the result table's copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "bench/TableGenerator.h"
#include "data/FileSink.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"
#include "support/FailingSink.h"
#include "tests/support/LoadedTable.h"

namespace {

// Keeps every byte written, in memory.
class CStringSink : public CByteSink {
public:
    explicit CStringSink(std::string* out) : m_pOut(out) {}
    bool Write(const char* data, size_t size) override {
        m_pOut->append(data, size);
        return true;
    }
    bool Finish() override { return true; }
    bool Publish() override { return true; }

private:
    std::string* m_pOut;
};

// The step file of table (a probe table or a level table) as
// WriteStepFile(writer, ...) makes it; with jobs 0, as the row-by-row writer
// makes it.
template <class TTable>
std::string StepText(const TTable& table, bool penetrance, int jobs, size_t chunkRows,
                     bool* ok = nullptr) {
    std::string text;
    CTableWriter writer;
    writer.Open(std::make_unique<CStringSink>(&text));
    const bool written = jobs == 0 ? table.WriteStepFileRowByRow(writer, penetrance)
                                   : table.WriteStepFile(writer, penetrance, jobs, chunkRows);
    if (ok != nullptr)
        *ok = written;
    return text;
}

// Threads of this process, from /proc.
size_t ThreadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A loaded table of probes rows and samples columns whose values are levels:
// runs of equal values (as a segmentation leaves them) mixed with the values
// whose text is unusual: both zeros, tiny ones that print as zero, ties at
// the sixth decimal, the float extremes, infinities and NaN.
std::unique_ptr<CProbeTable> LevelsTable(const CTempDir& dir, int probes, int samples,
                                         size_t textLength = 0) {
    std::string text = "pID\tName\tChr\tPos";
    for (int s = 0; s < samples; ++s)
        text += "\tS" + std::to_string(s + 1);
    text += "\n";
    for (int i = 0; i < probes; ++i) {
        text += "p" + std::to_string(i) + std::string(textLength, 'i') + "\tname " +
                std::to_string(i % 7) + std::string(textLength / 2, 'n') + "\t" +
                std::to_string(1 + i / 5) + "\t" + std::to_string(1000 + 37 * i);
        for (int s = 0; s < samples; ++s)
            text += i % 11 == 3 ? "\tNA" : "\t0.5";
        text += "\n";
    }
    const std::string path = dir.Path("levels.txt");
    WriteFile(path, text);
    auto table = std::make_unique<CLoadedTable>();
    EXPECT_TRUE(table->Load(path));
    const float special[] = {0.0f,
                             -0.0f,
                             1e-7f,
                             -1e-7f,
                             0.0078125f, // 7 decimals, ending in 5
                             -2.5e-6f,
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             123456.789f};
    for (int i = 0; i < probes; ++i)
        for (int s = 0; s < samples; ++s) {
            float v = static_cast<float>((i / 3 + s) % 5 - 2) * 0.1234567f;
            if ((i + s) % 4 == 1)
                v = special[static_cast<size_t>(i + 2 * s) % std::size(special)];
            table->m_probes[static_cast<size_t>(i)]->m_values[static_cast<size_t>(s)] = v;
        }
    return table;
}

TEST(ParallelStepFile, SameBytesAsTheSequentialWriter) {
    const struct {
        const char* name;
        int probes;
        int samples;
        size_t textLength;
    } tables[] = {
        {"no probes", 0, 2, 0},
        {"one probe", 1, 1, 0},
        {"one sample", 37, 1, 0},
        {"several samples", 40, 3, 0},          // 40 rows: a multiple of 4 and 8
        {"rows not a multiple", 41, 3, 0},      // 41 rows: of no chunk size below
        {"long texts", 23, 2, 300},             // texts of 300 bytes and more
        {"texts past the buffer", 3, 2, 70000}, // one row outgrows the writer's buffer
    };
    const int jobCounts[] = {1, 2, 3, 4, 8};
    const size_t chunkSizes[] = {1, 2, 3, 4, 8, 0};
    CTempDir dir;
    for (const auto& t : tables) {
        auto table = LevelsTable(dir, t.probes, t.samples, t.textLength);
        for (bool penetrance : {true, false}) {
            bool ok = false;
            const std::string expected = StepText(*table, penetrance, 0, 0, &ok);
            ASSERT_TRUE(ok) << t.name;
            for (int jobs : jobCounts)
                for (size_t rows : chunkSizes) {
                    const std::string got = StepText(*table, penetrance, jobs, rows, &ok);
                    EXPECT_TRUE(ok);
                    EXPECT_EQ(got, expected) << t.name << ", penetrance " << penetrance << ", jobs "
                                             << jobs << ", chunk rows " << rows;
                }
        }
    }
}

TEST(ParallelStepFile, LevelTableWritesWhatAProbeTableWithItsLevelsWrites) {
    // The run writes the step file from the loaded table's probe columns and
    // a block of levels; it must be the file of a table that holds the
    // levels as its values, in every form of the writer.
    CTempDir dir;
    for (const int samples : {1, 3}) {
        std::shared_ptr<CProbeTable> table = LevelsTable(dir, 41, samples, 3);
        auto levels = std::make_unique<CLevelTable>(table);
        for (int s = 0; s < samples; ++s)
            for (int i = 0; i < 41; ++i)
                levels->SampleLevels(s)[i] =
                    table->m_probes[static_cast<size_t>(i)]->m_values[static_cast<size_t>(s)];
        for (const bool penetrance : {true, false}) {
            const std::string expected = StepText(*table, penetrance, 0, 0);
            EXPECT_EQ(StepText(*levels, penetrance, 0, 0), expected) << samples;
            for (const int jobs : {1, 3})
                for (const size_t rows : {size_t{4}, size_t{0}})
                    EXPECT_EQ(StepText(*levels, penetrance, jobs, rows), expected)
                        << samples << " samples, penetrance " << penetrance << ", jobs " << jobs
                        << ", chunk rows " << rows;
        }
        ASSERT_TRUE(levels->WriteStepFile(dir.Path("levels.step.txt"), true, 2));
        EXPECT_EQ(ReadFile(dir.Path("levels.step.txt")), StepText(*table, true, 0, 0));
        // Levels of their own, not the table's values.
        levels->SampleLevels(samples - 1)[40] = 2.5f;
        EXPECT_NE(StepText(*levels, true, 2, 4).find("\t2.500000\t"), std::string::npos);
        EXPECT_NE(table->m_probes[40]->m_values[static_cast<size_t>(samples - 1)], 2.5f);
    }
}

TEST(ParallelStepFile, SpecialValuesAndHeaderAsTheSequentialWriterGivesThem) {
    // The sequential writer's output is checked elsewhere; this pins the
    // unusual texts that must come out of the chunked path too.
    CTempDir dir;
    auto table = LevelsTable(dir, 2, 3);
    const float row[2][3] = {{-0.0f, 0.0078125f, std::numeric_limits<float>::infinity()},
                             {-1e-7f, 0.25f, -0.5f}};
    for (size_t i = 0; i < 2; ++i)
        for (size_t s = 0; s < 3; ++s)
            table->m_probes[i]->m_values[s] = row[i][s];
    EXPECT_EQ(StepText(*table, true, 2, 1),
              "pID\tName\tChr\tPos\tS1\tS2\tS3\t#Amp\t#Del\n"
              "p0\tname 0\t1\t1000\t-0.000000\t0.007812\tinf\t2\t0\n"
              "p1\tname 1\t1\t1037\t-0.000000\t0.250000\t-0.500000\t1\t2\n");
}

TEST(ParallelStepFile, GeneratedTableThroughFilesWithDefaultChunks) {
    // Many default-sized chunks: the files through the path overload match.
    CTempDir dir;
    const std::string input = dir.Path("snp.txt");
    ASSERT_TRUE(WriteSnpArrayTable(input, 60000, 3, 7));
    CLoadedTable table;
    ASSERT_TRUE(table.Load(input));
    // Levels: each sample constant over stretches, as after a segmentation.
    for (size_t i = 0; i < table.m_probes.size(); ++i)
        for (size_t s = 0; s < 3; ++s)
            table.m_probes[i]->m_values[s] =
                static_cast<float>(static_cast<int>((i / 997 + s) % 9) - 4) * 0.0731f;
    ASSERT_TRUE(table.WriteStepFile(dir.Path("one.txt"), true, 1));
    ASSERT_TRUE(table.WriteStepFile(dir.Path("two.txt"), true, 2));
    ASSERT_TRUE(table.WriteStepFile(dir.Path("four.txt"), true, 4));
    const std::string one = ReadFile(dir.Path("one.txt"));
    EXPECT_GT(one.size(), size_t{2} << 20);
    EXPECT_TRUE(ReadFile(dir.Path("two.txt")) == one);
    EXPECT_TRUE(ReadFile(dir.Path("four.txt")) == one);
    EXPECT_TRUE(StepText(table, true, 0, 0) == one) << "not as the row-by-row writer";
}

TEST(ParallelStepFile, FailedWriteStopsEveryThreadAndPublishesNothing) {
    CTempDir dir;
    auto table = LevelsTable(dir, 400, 3);
    const std::string full = StepText(*table, true, 0, 0);
    const size_t header = full.find('\n') + 1;
    // Inside the header, in the first chunk, in a late chunk, the last byte.
    const size_t rooms[] = {5, header + 10, full.size() * 9 / 10, full.size() - 1};
    const size_t threadsBefore = ThreadCount();
    for (size_t room : rooms)
        for (int jobs : {1, 2, 4}) {
            const std::string path = dir.Path("out.txt");
            {
                auto file = std::make_unique<CFileSink>();
                ASSERT_TRUE(file->Open(path));
                CTableWriter writer;
                writer.Open(std::make_unique<CFailingSink>(room, EFailAt::Write, std::move(file)));
                EXPECT_FALSE(table->WriteStepFile(writer, true, jobs, 7)) << room;
                EXPECT_TRUE(writer.Failed());
                EXPECT_EQ(writer.Reason(), kInjectedReason);
                EXPECT_FALSE(writer.Commit());
                EXPECT_EQ(ThreadCount(), threadsBefore) << "a thread was left running";
            }
            EXPECT_FALSE(std::filesystem::exists(path));
            // Only the input table is left: no temporary file.
            size_t files = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Root()))
                ++files;
            EXPECT_EQ(files, 1u) << room;
        }
}

TEST(ParallelStepFile, FailureAtFinishIsReported) {
    CTempDir dir;
    auto table = LevelsTable(dir, 50, 2);
    CTableWriter writer;
    writer.Open(std::make_unique<CFailingSink>(0, EFailAt::Finish));
    EXPECT_FALSE(table->WriteStepFile(writer, false, 2, 3));
    EXPECT_EQ(writer.Reason(), kInjectedReason);
}

// Makes every later thread creation of this process fail with EAGAIN, as
// when threads run out; false when the system does not allow the filter.
bool RefuseNewThreads() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(ParallelStepFile, AThreadThatCannotStartLeavesItsShareToTheOthers) {
    CTempDir dir;
    auto table = LevelsTable(dir, 300, 2);
    const std::string expected = StepText(*table, true, 0, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!RefuseNewThreads())
            ::_exit(4);
        try {
            std::thread([] {}).join();
            ::_exit(3);
        } catch (const std::system_error&) {
        }
        bool ok = false;
        const std::string got = StepText(*table, true, 4, 5, &ok);
        ::_exit(!ok ? 1 : got != expected ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 4)
        GTEST_SKIP() << "the system refuses the filter that stops new threads";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the write failed, 2: other bytes, 3: a thread could still start";
}

TEST(FileSink, LargeFileWrittenBehindIsComplete) {
    // More than the write-behind step, in pieces of odd sizes.
    CTempDir dir;
    const std::string path = dir.Path("big.txt");
    std::string expected;
    CFileSink sink;
    ASSERT_TRUE(sink.Open(path));
    for (size_t i = 0; expected.size() < (size_t{12} << 20); ++i) {
        const std::string piece(1 + (i * 7919) % 300000, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(sink.Write(piece.data(), piece.size()));
        expected += piece;
    }
    ASSERT_TRUE(sink.Finish());
    ASSERT_TRUE(sink.Publish());
    EXPECT_TRUE(ReadFile(path) == expected);
}

TEST(ProbeTableCopy, DeepValuesAndFlagsSharedTexts) {
    CTempDir dir;
    // More probes than one block of the loaded table's stores holds.
    auto source = LevelsTable(dir, 70000, 3);
    for (size_t i = 0; i < source->m_probes.size(); i += 13)
        source->m_probes[i]->m_valid[1] = 0;
    auto copy = std::make_unique<CProbeTable>(*source);
    ASSERT_EQ(copy->m_nProbes, source->m_nProbes);
    ASSERT_EQ(copy->m_probes.size(), source->m_probes.size());
    EXPECT_EQ(copy->m_nSamples, 3);
    EXPECT_EQ(copy->m_sampleNames, source->m_sampleNames);
    for (size_t i = 0; i < source->m_probes.size(); ++i) {
        const CProbe& a = *source->m_probes[i];
        const CProbe& b = *copy->m_probes[i];
        ASSERT_NE(a.m_values.data(), b.m_values.data());
        ASSERT_EQ(b.m_nChr, a.m_nChr);
        ASSERT_EQ(b.m_nPos, a.m_nPos);
        // The texts are the same bytes, not copies.
        ASSERT_EQ(b.m_strID.View().data(), a.m_strID.View().data());
        ASSERT_EQ(b.m_strName.View().data(), a.m_strName.View().data());
        for (size_t s = 0; s < 3; ++s) {
            ASSERT_EQ(std::memcmp(&b.m_values[s], &a.m_values[s], sizeof(float)), 0) << i;
            ASSERT_EQ(b.m_valid[s], a.m_valid[s]) << i;
        }
    }
    // Changing either table leaves the other as it was.
    const float before = source->m_probes[69999]->m_values[2];
    copy->m_probes[69999]->m_values[2] = 42.0f;
    copy->m_probes[69999]->m_valid[0] = 0;
    EXPECT_EQ(std::memcmp(&source->m_probes[69999]->m_values[2], &before, sizeof before), 0);
    EXPECT_EQ(source->m_probes[69999]->m_valid[0], 1);
    source->m_probes[0]->m_values[0] = -42.0f;
    source->m_probes[0]->m_valid[2] = 0;
    EXPECT_NE(copy->m_probes[0]->m_values[0], -42.0f);
    EXPECT_EQ(copy->m_probes[0]->m_valid[2], 1);
    // Neighbours of a changed value are untouched: each probe has its own.
    EXPECT_EQ(copy->m_probes[69998]->m_values[2], source->m_probes[69998]->m_values[2]);
    // The copy outlives the source, texts included, and still grows.
    source.reset();
    EXPECT_EQ(copy->m_probes[12345]->m_strID, "p12345");
    const CProbe added = copy->AppendProbe();
    added.m_values[2] = 1.5f;
    EXPECT_EQ(copy->m_probes.back().m_values.data(), added.m_values.data());
    EXPECT_EQ(copy->m_probes[69999]->m_values[2], 42.0f);
}

TEST(ProbeTableCopy, EmptyTablesAndCopiesOfCopies) {
    CTempDir dir;
    auto empty = LevelsTable(dir, 0, 2);
    CProbeTable emptyCopy(*empty);
    EXPECT_EQ(emptyCopy.m_nProbes, 0);
    EXPECT_TRUE(emptyCopy.m_probes.empty());
    EXPECT_EQ(emptyCopy.m_sampleNames.size(), 2u);
    CLoadedTable blank;
    CProbeTable blankCopy(blank);
    EXPECT_EQ(blankCopy.m_nProbes, 0);

    auto source = LevelsTable(dir, 30, 2);
    auto first = std::make_unique<CProbeTable>(*source);
    first->m_probes[5]->m_values[1] = 7.0f;
    first->m_probes[6]->m_valid[0] = 0;
    CProbeTable second(*first);
    first.reset();
    EXPECT_EQ(second.m_probes[5]->m_values[1], 7.0f);
    EXPECT_EQ(second.m_probes[6]->m_valid[0], 0);
    second.m_probes[5]->m_values[1] = source->m_probes[5]->m_values[1];
    EXPECT_EQ(StepText(second, true, 1, 0), StepText(*source, true, 1, 0));
}

} // namespace
