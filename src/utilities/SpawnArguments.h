// A program's argument vector for posix_spawn: its path, then its
// arguments, each in the file system's encoding, ended by a null pointer;
// valid while the object lives.
//
//   const SpawnArguments argv(path, arguments);
//   ::posix_spawn(&child, argv.program(), nullptr, attributes.get(), argv.get(), environ);
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

class SpawnArguments {
public:
    SpawnArguments(const QString& program, const QStringList& arguments)
    {
        // Reserved whole: the pointers below point into the words.
        m_Words.reserve(size_t(arguments.size()) + 1);
        m_Words.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments)
            m_Words.push_back(QFile::encodeName(argument));
        for (QByteArray& word : m_Words)
            m_Pointers.push_back(word.data());
        m_Pointers.push_back(nullptr);
    }
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    const char* program() const { return m_Pointers.front(); }
    char* const* get() const { return m_Pointers.data(); }

private:
    std::vector<QByteArray> m_Words;
    std::vector<char*> m_Pointers;
};
