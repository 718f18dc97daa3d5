// PictureFile: the file a picture download is written to. The body goes to a hidden temporary
// name in the incoming folder (never listed: the gallery shows no hidden file and no ".part");
// only a reply that carries a picture is renamed to the picture's own name. A page, an error
// body or a transfer cut off by Stop, a failure or a full disk never stays behind under a
// picture's name: the temporary file goes when its PictureFile does, unless it was kept.
//
// Also here: the local-name rules the download uses (the -N suffix, names too long for the
// file system).
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

class PictureFile {
public:
    // Creates an empty temporary file in `directory`, readable by the user only. Empty when it
    // cannot be created; `error` then says why (strerror's text).
    static std::optional<PictureFile> create(const std::string& directory, std::string& error);

    PictureFile(PictureFile&& other) noexcept;
    PictureFile& operator=(PictureFile&&) = delete;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    ~PictureFile();

    const std::string& temporaryPath() const { return path_; }
    // The temporary file, open for reading and writing from its start (it stays open until
    // the object goes, also once kept).
    int descriptor() const { return descriptor_; }

    // True when the file begins as a GIF or a JPEG does (a PNG too when `png` is true): the same
    // first bytes the picture reader goes by. False with `error` set (an errno) when the file
    // cannot be read back at all.
    bool holdsPicture(bool png, int& error) const;

    // Gives the file the name `finalPath` and the mode savedPictureMode(), never replacing a file that is there: false when the
    // name is taken (error EEXIST) or the rename fails (error its errno); the file then stays
    // temporary.
    bool keepAs(const std::string& finalPath, int& error);

private:
    PictureFile(std::string path, int descriptor)
        : path_(std::move(path)), descriptor_(descriptor) {}
    std::string path_; // empty once kept or moved from
    int descriptor_ = -1;
};

// The mode a kept picture gets: 0666 less the umask the program started with (0644 under 022).
mode_t savedPictureMode();

// The local name of a picture: the last segment of its address, with the spaces and the bytes
// of 0x80 and above that the address carries as "%XX" written out again ("my%20x.gif" is
// "my x.gif", "caf%C3%A9.jpg" is "café.jpg"). Every other "%XX" stays, so no "/" and no control
// character ever comes from it.
std::string pictureFileName(const std::string& address);

// Whether anything is at the path, a dangling link too: the download must never write through
// a link planted in the incoming directory.
bool nameTaken(const std::string& path);

// `name` with the -N suffix before its extension: "x.gif" and 2 give "x-2.gif". The extension
// is the last four characters, or a longer picture extension (".jpeg") when the name has one.
std::string suffixedName(const std::string& name, int n);

// `name` shortened, when the file system of `directory` allows fewer bytes, so that it and its
// -N suffixes up to -99 fit: the end of the stem goes, the extension stays, and no UTF-8
// character is cut in two.
std::string fittingName(const std::string& directory, const std::string& name);
