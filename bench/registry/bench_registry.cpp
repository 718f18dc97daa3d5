// What the program does with its settings, timed: the load at start (open, creating the key,
// then 23 reads) and the save at close (open, then 23 writes, each one replacing the hive
// file atomically, or all of them in one replacement as the window now saves) on TRegistry,
// beside QSettings writing an INI file with the same values and one sync. Then the largest
// hive the store accepts (16 MiB), to show that reading it grows with its size and no faster,
// and the window's load and close on it. Prints the median of each and the ratios.
//
//   bench_registry [rounds]     (default 21; the hives go in a scratch folder under $TMPDIR)
#include "registry.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

const char* const texts[] = {"Incoming", "Transfer", "Proxy", "ProxyPort", "Depth", "MinSize"};
const char* const flags[] = {"UseProxy", "DontWalkOffsite", "DontGetPicsTwice", "DontGetSameName",
                             "chkMinSize"};
const char* const numbers[] = {"Top", "Left", "Height", "Width"};
constexpr int historyItems = 8;

using bench::medianMs;

// The window's close: every value written, each one replacing the file, or (batched) all of
// them in one replacement between BeginUpdate and EndUpdate, as the window does now.
void registrySave(bool batched = false) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey("\\software\\Gleanery", false)) {
        std::fprintf(stderr, "cannot open the key: %s\n", reg.lastError().c_str());
        std::exit(1);
    }
    if (batched)
        reg.BeginUpdate();
    for (const char* t : texts)
        reg.WriteString(t, "/home/someone/Pictures/incoming");
    for (const char* f : flags)
        reg.WriteBool(f, true);
    for (const char* n : numbers)
        reg.WriteInteger(n, 500);
    for (int i = 0; i < historyItems; ++i)
        reg.WriteString("Item" + std::to_string(i), "www.example.org/gallery/page.html");
    reg.EndUpdate();
    reg.CloseKey();
}

size_t registryLoad() {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey("\\software\\Gleanery", true);
    size_t seen = 0;
    for (const char* t : texts)
        seen += reg.ReadString(t).size();
    for (const char* f : flags)
        seen += reg.ReadBool(f);
    for (const char* n : numbers)
        seen += size_t(reg.ReadInteger(n));
    for (int i = 0; i < historyItems; ++i)
        seen += reg.ReadString("Item" + std::to_string(i)).size();
    return seen;
}

void settingsSave(const QString& file) {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Gleanery"));
    for (const char* t : texts)
        s.setValue(QString::fromLatin1(t), QStringLiteral("/home/someone/Pictures/incoming"));
    for (const char* f : flags)
        s.setValue(QString::fromLatin1(f), true);
    for (const char* n : numbers)
        s.setValue(QString::fromLatin1(n), 500);
    for (int i = 0; i < historyItems; ++i)
        s.setValue(QStringLiteral("Item%1").arg(i),
                   QStringLiteral("www.example.org/gallery/page.html"));
    s.endGroup();
    s.sync();
}

size_t settingsLoad(const QString& file) {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Gleanery"));
    size_t seen = 0;
    for (const char* t : texts)
        seen += size_t(s.value(QString::fromLatin1(t)).toString().size());
    for (const char* f : flags)
        seen += s.value(QString::fromLatin1(f)).toBool();
    for (const char* n : numbers)
        seen += size_t(s.value(QString::fromLatin1(n)).toInt());
    for (int i = 0; i < historyItems; ++i)
        seen += size_t(s.value(QStringLiteral("Item%1").arg(i)).toString().size());
    return seen;
}

// A hive of one key holding as many values as fit in `bytes`.
void writeLargeHive(const fs::path& file, size_t bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n";
    char line[64];
    for (unsigned i = 0; size_t(out.tellp()) + 40 < bytes; ++i) {
        std::snprintf(line, sizeof line, "\"v%u\"=dword:%08x\n", i, i);
        out << line;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const bench::ScratchDir dir("gleanery-bench-registry-");
    const fs::path hive = dir.path() / "HKEY_LOCAL_MACHINE.reg";
    const QString ini = QString::fromStdString(dir.file("settings.ini"));
    ::setenv("GLEANERY_REGISTRY", hive.c_str(), 1);

    {
        TRegistry create;
        create.RootKey = HKEY_LOCAL_MACHINE;
        create.OpenKey("\\software\\Gleanery", true);
    }
    registrySave();
    size_t sink = registryLoad();
    settingsSave(ini);
    const double regSave = medianMs(rounds, [] { registrySave(); });
    const double regSaveBatched = medianMs(rounds, [] { registrySave(true); });
    const double iniSave = medianMs(rounds, [&] { settingsSave(ini); });
    const double regLoad = medianMs(rounds, [&] { sink += registryLoad(); });
    const double iniLoad = medianMs(rounds, [&] { sink += settingsLoad(ini); });
    std::printf("settings save (23 values): hive %.3f ms (%.3f ms a write, each synced), "
                "QSettings %.3f ms, ratio %.2f\n",
                regSave, regSave / 23, iniSave, regSave / iniSave);
    std::printf("settings save in one replacement (BeginUpdate/EndUpdate): hive %.3f ms, "
                "QSettings %.3f ms, ratio %.2f\n",
                regSaveBatched, iniSave, regSaveBatched / iniSave);
    std::printf("settings load (23 values): hive %.3f ms, QSettings %.3f ms, ratio %.2f\n", regLoad,
                iniLoad, regLoad / iniLoad);

    // Growth with size: the same key at 1 MiB and at the 16 MiB limit.
    double large[2] = {};
    const size_t sizes[2] = {1u << 20, (16u << 20) - 1024};
    for (int i = 0; i < 2; ++i) {
        writeLargeHive(hive, sizes[i]);
        large[i] = medianMs(std::max(3, rounds / 4), [&] {
            TRegistry reg;
            reg.RootKey = HKEY_LOCAL_MACHINE;
            if (!reg.OpenKey("\\software\\Gleanery", false)) {
                std::fprintf(stderr, "large hive refused: %s\n", reg.lastError().c_str());
                std::exit(1);
            }
            sink += reg.GetValueNames().size();
        });
    }
    std::printf("open of a one-key hive: 1 MiB %.1f ms, 16 MiB %.1f ms (%.1f times the time for "
                "%.1f times the bytes)\n",
                large[0], large[1], large[1] / large[0], double(sizes[1]) / double(sizes[0]));

    // The window's load and close on the 16 MiB hive (the settings key holding them all).
    // Measured on the development machine (ext4, busy): before the key was indexed in one
    // flat table and the close made one replacement, the load took 840-1090 ms and the close
    // 18-19.6 s (one parse, serialization and sync of the whole file for each of its 23
    // writes, and a linear search for each name); after, the load takes 165-200 ms, the close
    // 410-430 ms (value by value, as other store users still write, 7.6 s).
    const double bigSaveEach = medianMs(1, [] { registrySave(); });
    const double bigLoad = medianMs(3, [&] { sink += registryLoad(); });
    const double bigSaveBatched = medianMs(3, [] { registrySave(true); });
    std::printf("16 MiB hive: load %.1f ms, close value by value %.1f ms, close in one "
                "replacement %.1f ms (%.1f times faster)\n",
                bigLoad, bigSaveEach, bigSaveBatched, bigSaveEach / bigSaveBatched);
    return sink == 0 ? 1 : 0;
}
