/*
 * Seals short secrets into text and opens them again with libsodium's XChaCha20-Poly1305.
 * SealingKey derives the key: a random 32-byte file key in a per-user folder is hashed with the
 * machine id and the effective uid. That folder must belong to the effective user and be writable
 * by no one else. Sealing creates the folders and the key file when they are missing; unsealing
 * only reads them. The text is the marker followed by hex of nonce, ciphertext and tag, and the
 * field name is bound as associated data, so text copied into another field does not open.
 */
#include "platform/secret_seal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "platform/sys_error.h"

namespace plat {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t kMarkerLen = 7;
constexpr size_t kMachineIdMax = 128;
constexpr const char* kKeyName = "seal.key";
constexpr const char* kDefaultMachineId = "/etc/machine-id";
constexpr const char kContext[] = "vornbsl-seal-1";

static_assert(kNonceSize == 24 && kTagSize == 16, "the sealed text layout assumes these sizes");

// Empty means the default location; only SealRedirect sets these.
std::string g_keyFolder;
std::string g_machineIdPath;

// Wipes a buffer when it goes out of scope, on every path.
class Wiped {
public:
    Wiped(void* p, size_t n) : p_(p), n_(n) {}
    ~Wiped() { sodium_memzero(p_, n_); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

private:
    void* p_;
    size_t n_;
};

bool KeyFolder(std::string* folder, std::string* parent) {
    parent->clear();
    if (!g_keyFolder.empty()) {
        *folder = g_keyFolder;
        return true;
    }
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only absolute paths are used: a relative XDG_CONFIG_HOME falls back to HOME, and a relative
    // HOME falls back to the password database.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string dir;
        if (home && home[0] == '/') {
            dir = home;
        } else {
            struct passwd pw {};
            struct passwd* found = nullptr;
            char buf[4096];
            if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !pw.pw_dir) return false;
            dir = pw.pw_dir;
        }
        base = dir + "/.config";
    }
    *parent = base;
    *folder = base + "/vornbsl";
    return true;
}

// The folder must be ours and writable by nobody else, or someone could
// swap the key for one of their own.
StatusCode CheckFolder(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return SystemCode(errno);
    if (!S_ISDIR(st.st_mode)) return ERR_SETTINGS_FILE_ACCESS;
    // The mask 022 tests the group and other write bits: 0755 passes, 0775 fails.
    if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) return ERR_SETTINGS_FILE_ACCESS;
    return 1;
}

StatusCode ReadAll(int fd, unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return SystemCode(errno);
        // End of file before n bytes means a malformed key, not a system error.
        if (r == 0) return ERR_VALUE;
        got += static_cast<size_t>(r);
    }
    return 1;
}

StatusCode OpenKey(const std::string& path, unsigned char* key) {
    // Non-blocking: a FIFO in the key's place is refused by the checks
    // below instead of hanging the program in open().
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return SystemCode(errno);
    struct stat st {};
    StatusCode r = 1;
    if (fstat(fd, &st) != 0)
        r = SystemCode(errno);
    else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        r = ERR_SETTINGS_FILE_ACCESS;
    else if (st.st_size != static_cast<off_t>(kKeySize))
        r = ERR_VALUE;
    else
        r = ReadAll(fd, key, kKeySize);
    close(fd);
    // A partly read key is wiped before the error is returned.
    if (r < 0) sodium_memzero(key, kKeySize);
    return r;
}

// A new key is written with no name (O_TMPFILE) and linked into place, so a
// second process never reads half a key, never replaces one in use, and a
// crash leaves nothing behind. Where the file system has no O_TMPFILE it
// falls back to a temporary name, removed on every path.
StatusCode CreateKey(const std::string& folder, const std::string& path, unsigned char* key) {
    std::string tmp;
    int fd = OpenUnnamedFile(folder.c_str());
    const bool anonymous = fd >= 0;
    if (!anonymous) {
        tmp = folder + "/" + kKeyName + ".XXXXXX";
        fd = mkstemp(tmp.data());
        if (fd < 0) return SystemCode(errno);
    }
    randombytes_buf(key, kKeySize);
    StatusCode r = 1;
    // Sets 0600 in both branches, so the new key passes OpenKey's 077 test.
    if (fchmod(fd, 0600) != 0) r = SystemCode(errno);
    if (r > 0 && !WriteAll(fd, key, kKeySize)) r = SystemCode(errno);
    // Flushed before linking, so a crash after the link does not leave the name on a short key,
    // which OpenKey would refuse for its size.
    if (r > 0 && fsync(fd) != 0) r = SystemCode(errno);
    int linked = -1;
    int err = 0;
    if (r > 0) {
        if (anonymous)
            linked = LinkUnnamedFile(fd, path.c_str()) ? 0 : -1;
        else
            linked = link(tmp.c_str(), path.c_str());
        if (linked != 0) err = errno;
    }
    // A close error counts only when linking succeeded; earlier failures have already set r or
    // err.
    if (close(fd) != 0 && r > 0 && linked == 0) r = SystemCode(errno);
    // The temporary name goes on every path; a linked key stays reachable under path.
    if (!anonymous) unlink(tmp.c_str());
    if (r > 0 && linked != 0) {
        sodium_memzero(key, kKeySize);
        // Another process was first: use its key.
        return err == EEXIST ? OpenKey(path, key) : SystemCode(err);
    }
    if (r < 0) sodium_memzero(key, kKeySize);
    return r;
}

StatusCode LoadKey(bool create, unsigned char* key) {
    std::string folder, parent;
    if (!KeyFolder(&folder, &parent)) return ERR_FAILED;
    if (create) {
        // Created with mode 0700. EEXIST is accepted, and CheckFolder then tests folders that
        // already existed.
        if (!parent.empty() && mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return SystemCode(errno);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return SystemCode(errno);
    }
    const StatusCode folderOk = CheckFolder(folder);
    if (folderOk < 0) return folderOk;
    const std::string path = folder + "/" + kKeyName;
    const StatusCode r = OpenKey(path, key);
    // Only a missing key file leads to creation; any other failure, such as a wrong mode, is
    // returned unchanged.
    if (r == SystemCode(ENOENT) && create) return CreateKey(folder, path, key);
    return r;
}

StatusCode MachineId(std::string* id) {
    const std::string& path = g_machineIdPath.empty() ? std::string(kDefaultMachineId) : g_machineIdPath;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ERR_FAILED;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ERR_FAILED;
    }
    char buf[kMachineIdMax + 1] = {};
    ssize_t n;
    do {
        // One read of at most 128 bytes; buf keeps a spare zero byte at the end.
        n = read(fd, buf, kMachineIdMax);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return ERR_FAILED;
    size_t len = static_cast<size_t>(n);
    // Trailing newline and blanks are trimmed, so the same id gives the same key with or without a
    // final newline.
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r' || buf[len - 1] == ' ' || buf[len - 1] == '\t'))
        --len;
    // A NUL inside the id would blur the NUL separators that SealingKey puts between the parts of
    // its message.
    if (len == 0 || std::memchr(buf, '\0', len)) return ERR_FAILED;
    id->assign(buf, len);
    return 1;
}

// The sealing key: the file key hashed with this machine and this user, so
// a copied key file is of no use elsewhere.
StatusCode SealingKey(bool create, unsigned char* out) {
    if (sodium_init() < 0) return ERR_FAILED;
    std::string machine;
    const StatusCode m = MachineId(&machine);
    if (m < 0) return m;
    unsigned char fileKey[kKeySize];
    Wiped wipeFileKey(fileKey, sizeof fileKey);
    const StatusCode k = LoadKey(create, fileKey);
    if (k < 0) return k;
    // sizeof kContext counts the terminating NUL, which separates the context from the machine id.
    std::string message(kContext, sizeof kContext);  // with its NUL
    message += machine;
    message.push_back('\0');
    message += std::to_string(static_cast<unsigned long>(geteuid()));
    // A keyed hash: the file key is the key, the message is the input, and the output is a 32-byte
    // sealing key.
    const int h = crypto_generichash(out, kKeySize, reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), fileKey, sizeof fileKey);
    return h == 0 ? 1 : ERR_FAILED;
}

}  // namespace

// For a 10-byte secret: 7 + 2 × (24 + 10 + 16) + 1 = 108, that is, the marker, two hex digits per
// byte, then the NUL.
size_t SealedTextSize(size_t secretLen) { return kMarkerLen + 2 * (kNonceSize + secretLen + kTagSize) + 1; }

bool IsSealedText(const char* text) { return text && std::strncmp(text, kSealMarker, kMarkerLen) == 0; }

StatusCode SealSecret(const char* field, const char* secret, char* out, size_t outSize) {
    if (out && outSize) out[0] = '\0';
    if (!field || !field[0] || !secret || !out) return ERR_ARGUMENT;
    // strnlen stops at kSealSecretMax + 1, so a secret that is too long is caught without scanning
    // the whole of it.
    const size_t len = strnlen(secret, kSealSecretMax + 1);
    if (len == 0 || len > kSealSecretMax || outSize < SealedTextSize(len)) return ERR_ARGUMENT;

    unsigned char key[kKeySize];
    Wiped wipeKey(key, sizeof key);
    const StatusCode k = SealingKey(true, key);
    if (k < 0) return k;

    unsigned char sealed[kNonceSize + kSealSecretMax + kTagSize];
    Wiped wipeSealed(sealed, sizeof sealed);
    // A fresh random nonce for each seal, stored at the front of sealed.
    randombytes_buf(sealed, kNonceSize);
    unsigned long long clen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            sealed + kNonceSize, &clen, reinterpret_cast<const unsigned char*>(secret), len,
            reinterpret_cast<const unsigned char*>(field), std::strlen(field), nullptr, sealed, key) != 0)
        return ERR_FAILED;
    std::memcpy(out, kSealMarker, kMarkerLen);
    // clen is len + 16, so the hex covers the nonce, the ciphertext and the tag.
    sodium_bin2hex(out + kMarkerLen, outSize - kMarkerLen, sealed, kNonceSize + static_cast<size_t>(clen));
    return 1;
}

StatusCode UnsealSecret(const char* field, const char* sealedText, char* out, size_t outSize) {
    if (out && outSize) out[0] = '\0';
    if (!field || !field[0] || !sealedText || !out || outSize == 0) return ERR_ARGUMENT;
    if (!IsSealedText(sealedText)) return ERR_VALUE;
    const char* hex = sealedText + kMarkerLen;
    const size_t hexLen = strnlen(hex, kSealedTextMax + 1);
    // The shortest text holds a 1-byte secret: 2 × (24 + 16 + 1) = 82 hex digits. An odd count
    // cannot form whole bytes.
    if (hexLen > kSealedTextMax - kMarkerLen || hexLen % 2 != 0 || hexLen < 2 * (kNonceSize + kTagSize + 1))
        return ERR_VALUE;

    unsigned char sealed[kNonceSize + kSealSecretMax + kTagSize];
    size_t binLen = 0;
    const char* end = nullptr;
    // end must reach the last digit and binLen must be exactly half of hexLen, so any character
    // that is not hex causes rejection.
    if (sodium_hex2bin(sealed, sizeof sealed, hex, hexLen, nullptr, &binLen, &end) != 0 || end != hex + hexLen ||
        binLen != hexLen / 2)
        return ERR_VALUE;
    // For example, 82 hex digits give 41 bytes, which leaves a 1-byte secret.
    const size_t secretLen = binLen - kNonceSize - kTagSize;
    if (secretLen + 1 > outSize) return ERR_ARGUMENT;

    unsigned char key[kKeySize];
    Wiped wipeKey(key, sizeof key);
    // Unsealing never creates a key: a missing key file gives an error rather than a new key that
    // could not open older text.
    const StatusCode k = SealingKey(false, key);
    if (k < 0) return k;

    unsigned char plain[kSealSecretMax + 1];
    Wiped wipePlain(plain, sizeof plain);
    unsigned long long plainLen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &plainLen, nullptr, sealed + kNonceSize, binLen - kNonceSize,
                                                   reinterpret_cast<const unsigned char*>(field), std::strlen(field),
                                                   sealed, key) != 0)
        return ERR_VALUE;
    // A NUL inside the secret is refused, because out is handed back as a C string.
    if (plainLen != secretLen || std::memchr(plain, '\0', secretLen)) return ERR_VALUE;
    std::memcpy(out, plain, secretLen);
    out[secretLen] = '\0';
    return 1;
}

void SealRedirect(const char* keyFolder, const char* machineIdPath) {
    // A null pointer becomes empty, which restores the default location.
    g_keyFolder = keyFolder ? keyFolder : "";
    g_machineIdPath = machineIdPath ? machineIdPath : "";
}

}  // namespace plat
