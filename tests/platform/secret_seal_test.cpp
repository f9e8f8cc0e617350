// Sealed secrets: only this user on this machine with this key gets them
// back; anything else fails, never yields garbage.
#include "platform/secret_seal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/test_support.h"

namespace {

// Fixture that gives each test its own temporary folder holding a fixed machine-id file and an
// unmade keys folder, and points the seal library at both through SealRedirect; TearDown passes
// null for both paths to clear that redirect.
class Seal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        machine_ = dir_.file("machine-id");
        // The same machine id text is written for every test, so a seal and its unseal see one
        // machine unless a test rewrites this file itself.
        writeFile(machine_, "0123456789abcdef0123456789abcdef\n");
        keys_ = dir_.file("keys");
        // Only the path is chosen here: the keys folder and seal.key inside it are made by the
        // first SealSecret call, which is what the permission and crash tests look at.
        plat::SealRedirect(keys_.c_str(), machine_.c_str());
    }
    void TearDown() override { plat::SealRedirect(nullptr, nullptr); }
    static void writeFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string seal(const char* field, const char* secret) {
        // kSealedTextMax + 1 leaves room for the longest sealed text plus its terminator.
        char out[plat::kSealedTextMax + 1];
        EXPECT_EQ(plat::SealSecret(field, secret, out, sizeof out), 1);
        return out;
    }
    StatusCode unseal(const char* field, const std::string& sealed, std::string* secret) {
        char out[64];
        // A non-empty start value lets callers tell a cleared buffer from an untouched one: the
        // tests expect "" after a failed unseal, which holds only if UnsealSecret wrote a
        // terminator at the start.
        out[0] = 'x';
        const StatusCode r = plat::UnsealSecret(field, sealed.c_str(), out, sizeof out);
        *secret = out;
        return r;
    }
    std::string keyFile() const { return keys_ + "/seal.key"; }

    sim::TempDir dir_{"vorn-seal"};
    std::string machine_, keys_;
};

// Sealing a 13-character secret must give a text whose length plus terminator equals
// SealedTextSize(13), so the sealed length follows from the secret's length alone.
TEST_F(Seal, RoundTripGivesTheSecretBackAndShowsNothingOfIt) {
    const std::string sealed = seal("passwd", "s3cret-APN-pw");
    EXPECT_TRUE(plat::IsSealedText(sealed.c_str()));
    EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
    // The sealed text has no quote, space, tab or line break in it.
    EXPECT_EQ(sealed.find_first_of("\" \r\n\t"), std::string::npos);
    EXPECT_EQ(sealed.size() + 1, plat::SealedTextSize(13));
    std::string back;
    EXPECT_EQ(unseal("passwd", sealed, &back), 1);
    EXPECT_EQ(back, "s3cret-APN-pw");
    // A fresh nonce every time.
    EXPECT_NE(seal("passwd", "s3cret-APN-pw"), sealed);
}

// The folder must be 0700 and the key 0600 with exactly 32 bytes, and seal.key must be the
// folder's only entry, so no temporary is left after writing.
TEST_F(Seal, KeyFolderAndFileAreOwnersOnly) {
    (void)seal("authkey", "00112233445566778899AABBCCDDEEFF");
    struct stat st {};
    ASSERT_EQ(stat(keys_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keys_), {}), 1) << "no temporary left behind";
}

// A program killed while it makes the key leaves either no key or a whole
// one, and never a temporary file beside it.
TEST_F(Seal, AKillDuringTheKeysCreationLeavesNothingHalfMade) {
    // A fixed seed makes the kill delays repeat from run to run, so a failing round number can be
    // reproduced.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    for (int round = 0; round < 100; ++round) {
        // Each round removes the folder, so the child has to create both the folder and the key.
        std::filesystem::remove_all(keys_);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char out[plat::kSealedTextMax + 1];
            // The child seals and then deletes the key, forever, so every seal makes a new key and
            // a kill after 0 to 3 ms can land anywhere in its creation; only SIGKILL ends the
            // child.
            for (;;) {
                (void)plat::SealSecret("passwd", "hunter22", out, sizeof out);
                unlink(keyFile().c_str());
            }
        }
        usleep(static_cast<useconds_t>(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A kill before the folder existed leaves nothing to check.
        if (!std::filesystem::exists(keys_)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(keys_)) {
            ASSERT_EQ(entry.path().filename(), "seal.key") << "round " << round;
            ASSERT_EQ(std::filesystem::file_size(entry.path()), 32u) << "round " << round;
        }
    }
}

TEST_F(Seal, AnythingButTheSameKeyMachineAndFieldFails) {
    const std::string sealed = seal("passwd", "hunter22");
    std::string back;

    // One hex digit changed anywhere: nonce, cipher text or tag.
    for (size_t pos : {size_t{7}, sealed.size() / 2, sealed.size() - 1}) {
        std::string t = sealed;
        t[pos] = t[pos] == '0' ? '1' : '0';
        EXPECT_EQ(unseal("passwd", t, &back), ERR_VALUE) << pos;
        EXPECT_EQ(back, "");
    }
    // The field name is bound into the seal: the same text fails under "authkey".
    EXPECT_EQ(unseal("authkey", sealed, &back), ERR_VALUE) << "sealed for another field";
    EXPECT_EQ(unseal("passwd", sealed.substr(0, sealed.size() - 2), &back), ERR_VALUE) << "cut short";
    EXPECT_EQ(unseal("passwd", sealed + "00", &back), ERR_VALUE) << "extended";
    // Replaces the two characters right after the seven-character "vseal1:" marker with non-hex
    // ones.
    EXPECT_EQ(unseal("passwd", "vseal1:zz" + sealed.substr(9), &back), ERR_VALUE) << "not hex";
    EXPECT_EQ(unseal("passwd", sealed.substr(7), &back), ERR_VALUE) << "no marker";
    EXPECT_EQ(unseal("passwd", "vseal1:", &back), ERR_VALUE);

    // Another machine.
    writeFile(machine_, "ffffffffffffffffffffffffffffffff\n");
    EXPECT_EQ(unseal("passwd", sealed, &back), ERR_VALUE);
    writeFile(machine_, "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(unseal("passwd", sealed, &back), 1);

    // Another key.
    const std::string otherKeys = dir_.file("other");
    // A fresh keys folder gets a new key on the next seal, and the first text no longer opens.
    plat::SealRedirect(otherKeys.c_str(), machine_.c_str());
    (void)seal("passwd", "x");
    EXPECT_EQ(unseal("passwd", sealed, &back), ERR_VALUE);
    EXPECT_EQ(back, "");
}

TEST_F(Seal, UnsealNeverCreatesAKeyAndNeedsRoomForTheWholeSecret) {
    const std::string sealed = seal("passwd", "0123456789");
    std::filesystem::remove(keyFile());
    std::string back;
    // With the key gone, unseal fails with some negative code and does not make a new key.
    EXPECT_LT(unseal("passwd", sealed, &back), 0);
    EXPECT_FALSE(std::filesystem::exists(keyFile()));

    const std::string again = seal("passwd", "0123456789");
    // Ten bytes hold the 10-character secret but not its terminator, so the call is refused and
    // the buffer left empty.
    char small[10];
    EXPECT_EQ(plat::UnsealSecret("passwd", again.c_str(), small, sizeof small), ERR_ARGUMENT);
    EXPECT_STREQ(small, "");
}

TEST_F(Seal, RefusesAKeyOthersCanReadOrAnotherUserOwns) {
    const std::string sealed = seal("passwd", "pw");
    std::string back;
    // Once others can read the key, both unseal and seal refuse it; putting 0600 back makes unseal
    // work again.
    ASSERT_EQ(chmod(keyFile().c_str(), 0644), 0);
    EXPECT_EQ(unseal("passwd", sealed, &back), ERR_SETTINGS_FILE_ACCESS);
    char out[plat::kSealedTextMax + 1];
    EXPECT_EQ(plat::SealSecret("passwd", "pw", out, sizeof out), ERR_SETTINGS_FILE_ACCESS);
    ASSERT_EQ(chmod(keyFile().c_str(), 0600), 0);
    EXPECT_EQ(unseal("passwd", sealed, &back), 1);

    // A keys folder that others can write is refused as well, even though the key itself is 0600.
    ASSERT_EQ(chmod(keys_.c_str(), 0777), 0);
    EXPECT_EQ(unseal("passwd", sealed, &back), ERR_SETTINGS_FILE_ACCESS) << "a folder others can write";
    ASSERT_EQ(chmod(keys_.c_str(), 0700), 0);

    // chown to another uid needs root; without it the test stops here as skipped.
    if (geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
    ASSERT_EQ(chown(keyFile().c_str(), 4242, 4242), 0);
    EXPECT_EQ(unseal("passwd", sealed, &back), ERR_SETTINGS_FILE_ACCESS);
}

TEST_F(Seal, ArgumentsAndLimits) {
    char out[plat::kSealedTextMax + 1];
    // An empty secret, an empty field and a null secret are each refused.
    EXPECT_EQ(plat::SealSecret("passwd", "", out, sizeof out), ERR_ARGUMENT);
    EXPECT_EQ(plat::SealSecret("", "pw", out, sizeof out), ERR_ARGUMENT);
    EXPECT_EQ(plat::SealSecret("passwd", nullptr, out, sizeof out), ERR_ARGUMENT);
    // A buffer one byte shorter than SealedTextSize(2) is refused, and out is left as an empty
    // string.
    EXPECT_EQ(plat::SealSecret("passwd", "pw", out, plat::SealedTextSize(2) - 1), ERR_ARGUMENT);
    EXPECT_STREQ(out, "");
    // kSealSecretMax characters are accepted; one more is refused.
    const std::string longest(plat::kSealSecretMax, 'k');
    EXPECT_EQ(plat::SealSecret("passwd", longest.c_str(), out, sizeof out), 1);
    EXPECT_EQ(plat::SealSecret("passwd", (longest + "k").c_str(), out, sizeof out), ERR_ARGUMENT);
    EXPECT_FALSE(plat::IsSealedText("plain"));
    EXPECT_FALSE(plat::IsSealedText(nullptr));

    // Without the machine-id file sealing fails with ERR_FAILED, not an argument error.
    std::filesystem::remove(machine_);
    EXPECT_EQ(plat::SealSecret("passwd", "pw", out, sizeof out), ERR_FAILED) << "no machine id";
}

}  // namespace
