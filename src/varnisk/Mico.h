// Decoder of the scan sequencer's micro-code (256 words at sequencer offset
// 0x10000, 0x210000 in the register space): one mnemonic line per
// instruction, and the profiles that the beam-generation words use.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class Mico : public QObject {
    Q_OBJECT

public:
    Mico();

    // Texts keyed by the word masked with the field's mask (not shifted).
    static const QMap<unsigned short, QString> FirstMap; // 0x0020
    static const QMap<unsigned short, QString> NextMap; // 0x0040
    static const QMap<unsigned short, QString> BCmdMap; // 0x0080
    static const QMap<unsigned short, QString> SlCmdMap; // 0x0300
    static const QMap<unsigned short, QString> SupCmdMap; // 0x0C00
    static const QMap<unsigned short, QString> PrsCmdMap; // 0x3000
    static const QMap<unsigned short, QString> VidCmdMap; // 0x4000

    // Decodes from word index start up to HALT or word 255. profiles, when
    // given, gets each beam-generation profile once, in order of first use.
    static QStringList parse(volatile unsigned int* memory, unsigned short start, QList<unsigned char>* profiles);
    // 8 for a beam-generation word (bit 15), else bits 14-12.
    static int toCommand(unsigned int word);
};
