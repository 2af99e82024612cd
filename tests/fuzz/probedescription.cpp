// A probe description file ("<name>.jsonc" from the probe description
// directory) as the probe chunk's generator reads it: the input is the
// file. A chunk it writes must be Lua that loads: the generator writes the
// file's numbers in its own notation and its names as quoted strings, so
// nothing of the file can end up in the chunk as code.
#include "probe/ProbeLuaCreator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const bool made = QDir().mkpath(dir.path() + QStringLiteral("/descriptions")) &&
        QDir().mkpath(dir.path() + QStringLiteral("/scripts"));
    if (!made)
        std::abort();
    const QDir descriptions(dir.path() + QStringLiteral("/descriptions"));
    const QDir scripts(dir.path() + QStringLiteral("/scripts"));
    {
        QFile file(descriptions.absoluteFilePath(QStringLiteral("Fuzz.jsonc")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const QString chunkFile = scripts.absoluteFilePath(QStringLiteral("probes/probeFuzz.lua"));
    QFile::remove(chunkFile);
    ProbeLuaCreator creator(QStringLiteral("Fuzz"), scripts, nullptr, descriptions);
    const QString chunk = creator.createLua();
    if (chunk.isEmpty())
        return 0;
    if (chunk != QStringLiteral("probes/probeFuzz"))
        std::abort();
    QFile written(chunkFile);
    if (!written.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray text = written.readAll();
    lua_State* L = luaL_newstate();
    const int loaded = luaL_loadbufferx(L, text.constData(), size_t(text.size()), "=probeFuzz", "t");
    if (loaded != LUA_OK) {
        std::fprintf(stderr, "the chunk does not load: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_close(L);
    return 0;
}
