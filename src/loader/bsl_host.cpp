/*
 * Sets up a loader host: the log, two zeroed kBSLBufferSize buffers for commands and blocks, and a
 * private copy of a built-in image's name, vectors and text. The image is accepted only when its
 * text length and signed-byte sum match the facts; otherwise status holds ERR_BUILTIN_IMAGE, and
 * failed allocations set ERR_NO_MEMORY. The destructor disconnects before freeing.
 */
#include <cstring>
#include <new>

#include "loader/vorn_bsl.h"

VornBSLHost::VornBSLHost(VornLog* logPtr) : VornBSLHost(logPtr, kBuiltInImage, kBuiltInImageFacts) {}

VornBSLHost::VornBSLHost(VornLog* logPtr, const BuiltInImage& image, const BuiltInImageFacts& facts) {
    log = logPtr;
    buildKind = facts.kind;

    commandBuffer = new (std::nothrow) char[kBSLBufferSize]();
    blockBuffer = new (std::nothrow) char[kBSLBufferSize]();
    if (commandBuffer == nullptr || blockBuffer == nullptr) status = ERR_NO_MEMORY;

    std::memset(firmwareName, 0, sizeof firmwareName);
    std::memcpy(firmwareName, image.name, strnlen(image.name, sizeof image.name));
    imageKind = facts.kind;
    std::memcpy(vectors, image.vectors, sizeof vectors);

    // The length is compared before anything is copied, so a damaged
    // (shorter) text is never read past its end.
    const size_t own = image.text != nullptr ? strnlen(image.text, size_t(facts.length) + 1) : 0;
    if (image.text == nullptr || own != facts.length) {
        status = ERR_BUILTIN_IMAGE;
        return;
    }
    imageText = new (std::nothrow) char[size_t(facts.length) + 1]();
    if (imageText == nullptr) {
        status = ERR_NO_MEMORY;
        return;
    }
    int32_t sum = 0;
    for (uint32_t i = 0; i < facts.length; ++i) {
        imageText[i] = image.text[i];
        sum += static_cast<signed char>(image.text[i]);
    }
    imageLength = facts.length;
    // imageLength is set even when the sum differs, and only status marks the image as damaged.
    if (sum != facts.sum) status = ERR_BUILTIN_IMAGE;
}

VornBSLHost::~VornBSLHost() {
    BSLDisconnect(this);
    delete[] commandBuffer;
    delete[] blockBuffer;
    delete[] imageText;
}

void BSLLogBuiltInImage(VornLog* log) {
    if (!kBuiltInImageFacts.standIn) return;
    // Level 1 so that it shows without verbose logging.
    LogPrint(log, LOG_ERROR, "VornBSL", "VornBSLHost carries the stand-in image \"%.11s\", not instrument firmware",
             kBuiltInImage.name);
}
