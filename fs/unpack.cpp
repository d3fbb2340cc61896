/*
 * Builds the shell's file tree from the linked image FS_raw inside the unpacking memory prepared
 * for it, then points root and cwd at the tree's root. unpackAhead may read the image early and
 * keep the result, which unpackFileSystem then uses instead of reading again.
 */
#include "unpack.h"

#include "image/fs_raw.h"
#include "image_reader.h"
#include "terminal/presentation.h"
#include "unpack_memory.h"

file* root = nullptr;
file* cwd = nullptr;

namespace {

bool unpackedAhead = false;
ImageReadResult unpackedBefore{};

ImageReadResult readLinkedImage() {
    prepareUnpackingMemory(FS_raw, FS_raw_len);
    const ImageReadResult image = readImage(FS_raw, FS_raw_len);
    finishUnpackingMemory();
    return image;
}

}  // namespace

void unpackAhead() {
    unpackedBefore = readLinkedImage();
    unpackedAhead = true;
}

void unpackFileSystem() {
    // When unpackAhead has run, its kept result is copied and the image is not read a second time.
    const ImageReadResult image = unpackedAhead ? unpackedBefore : readLinkedImage();
    switch (image.status) {
    case ImageStatus::ok: break;
    case ImageStatus::unsupportedVersion:
        // Red stays in force: the crash message follows on the same line.
        setConsoleTextAttribute(hConsole, FOREGROUND_RED);
        writeText("Unsupported version of kestivFS");
        somethingWrong();
    case ImageStatus::badMagic:
    case ImageStatus::truncated: somethingWrong();
    }
    root = image.root;
    cwd = root;
}
