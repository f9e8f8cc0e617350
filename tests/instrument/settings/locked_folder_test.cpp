// Every read, move, write and removal under the data folder's lock goes to
// the folder that was locked. The folder renamed and made again the moment
// after the lock was had: the capture, the restore's read, the removal and
// the take-back all work in the folder they hold, wherever it lies by then,
// and leave the new folder at the old name, which they do not hold, as it
// was laid.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "instrument/settings/fixture.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::Line;
using itest::Names;
using itest::Slurp;
using itest::ValueIn;
using itest::WriteText;

// name -> text of every entry in a folder.
std::map<std::string, std::string> Texts(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& n : Names(folder)) out[n] = Slurp(folder + "/" + n);
    return out;
}

// Holds the folder's lock until the operation under test waits for it;
// once that one has it, the folder is renamed to ".old" and made again with
// what lay puts in it.
class RenamedOnceLocked {
public:
    RenamedOnceLocked(const std::string& folder, const std::string& path, std::function<void()> lay)
        : folder_(folder), held_(path.c_str()), lay_(std::move(lay)) {
        EXPECT_TRUE(held_.ok());
        previous_ = SetSettingsLockWaitHook({&RenamedOnceLocked::Tell, this});
    }
    ~RenamedOnceLocked() { (void)SetSettingsLockWaitHook(previous_); }
    RenamedOnceLocked(const RenamedOnceLocked&) = delete;
    RenamedOnceLocked& operator=(const RenamedOnceLocked&) = delete;
    bool renamed() const { return renamed_; }

private:
    static void Tell(void* context, bool waiting) {
        auto* self = static_cast<RenamedOnceLocked*>(context);
        if (waiting) {
            self->held_.release();
        } else if (!self->renamed_) {
            self->renamed_ = true;
            EXPECT_EQ(std::rename(self->folder_.c_str(), (self->folder_ + ".old").c_str()), 0);
            std::filesystem::create_directories(self->folder_);
            self->lay_();
        }
    }
    std::string folder_;
    SettingsFolderLock held_;
    std::function<void()> lay_;
    SettingsLockWaitHook previous_;
    bool renamed_ = false;
};

class LockedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder);
        b.connectQuiet();
    }
    std::string kept(const std::string& sn) const { return KeptSettingsFilePath(path.c_str(), sn); }
    std::string inOld(const std::string& p) const { return old + "/" + std::filesystem::path(p).filename().string(); }
    // What another window lays in the new folder.
    void layOther() const {
        WriteText(path, other);
        WriteText(kept("OS4-000042"), FileOf(Line("type", "OS4") + Line("sn", "OS4-000042") + Line("config", "7700")));
        WriteText(path + kTempSuffix, "another window's write");
    }
    std::map<std::string, std::string> laid() const {
        return {{"Ostrale 4.settings.txt", other},
                {"Ostrale 4 SN OS4-000042.settings.txt",
                 FileOf(Line("type", "OS4") + Line("sn", "OS4-000042") + Line("config", "7700"))},
                {"Ostrale 4.settings.txt.tmp", "another window's write"}};
    }

    Bench<sim::Os4Instrument> b;
    itest::SealSandbox seal{b.dir};
    std::string folder = b.dir.file("data");
    std::string old = folder + ".old";
    std::string path = folder + "/Ostrale 4.settings.txt";
    std::string other = FileOf(Line("type", "OS4") + Line("sn", "50555") + Line("config", "5055"));
    std::string own = FileOf(Line("type", "OS4") + Line("sn", "OS4-000042") + Line("config", "1234"));
};

TEST_F(LockedFolder, TheCaptureWritesWhereItLocked) {
    WriteText(path, FileOf(Line("type", "OS4") + Line("sn", "40217") + Line("config", "4021")));
    SettingsFileChoice choice;
    {
        RenamedOnceLocked swap(folder, path, [this] { layOther(); });
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
        ASSERT_TRUE(swap.renamed());
    }
    EXPECT_EQ(Texts(folder), laid()) << "the new folder as it was laid";
    EXPECT_EQ(ValueIn(Slurp(inOld(path)), "sn"), "OS4-000042") << "written in the folder it locked";
    EXPECT_EQ(ValueIn(Slurp(inOld(kept("40217"))), "config"), "4021") << "another unit's file kept aside there";
    EXPECT_EQ(choice.keptSerials, std::vector<std::string>{"40217"});
}

TEST_F(LockedFolder, TheRestoreReadsWhereItLocked) {
    WriteText(path, FileOf(Line("type", "OS4") + Line("config", "4021") + Line("eqn00", "Depth A")));
    b.vp.settingsCaptured = 0;
    {
        RenamedOnceLocked swap(folder, path, [this] { layOther(); });
        ASSERT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), 1);
        ASSERT_TRUE(swap.renamed());
    }
    b.withInst([](sim::Os4Instrument& i) {
        EXPECT_EQ(i.profile.values["config"], "4021") << "the file of the folder it locked";
        return 0;
    });
    EXPECT_EQ(Texts(folder), laid());
}

TEST_F(LockedFolder, TheRemovalRemovesWhereItLocked) {
    WriteText(path, own);
    WriteText(path + kPreviousSuffix, own);
    WriteText(kept("50555"), other);
    SettingsFileChoice restored;
    restored.serial = "OS4-000042";
    {
        RenamedOnceLocked swap(folder, path, [this] { layOther(); });
        ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), restored), 1);
        ASSERT_TRUE(swap.renamed());
    }
    EXPECT_EQ(Texts(old), (std::map<std::string, std::string>{{"Ostrale 4 SN 50555.settings.txt", other}}));
    EXPECT_EQ(Texts(folder), laid()) << "nothing removed from a folder it did not lock";
}

TEST_F(LockedFolder, TheTakeBackTakesBackWhereItLocked) {
    WriteText(path, own);
    SettingsFileChoice choice;
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
    ASSERT_NE(Slurp(path), own);
    {
        RenamedOnceLocked swap(folder, path, [this] { layOther(); });
        EXPECT_EQ(WithdrawCapturedSettings(&b.vp, path.c_str(), choice), 1);
        ASSERT_TRUE(swap.renamed());
    }
    EXPECT_EQ(Texts(old), (std::map<std::string, std::string>{{"Ostrale 4.settings.txt", own}}))
        << "its own file back as it was, in the folder it locked";
    EXPECT_EQ(Texts(folder), laid());
}

}  // namespace
