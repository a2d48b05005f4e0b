#pragma once
// The address book EMHIST.TXT beside the program: one "<name>address" entry
// a line, newest first, at most 100 lines.
#include <QString>
#include <QStringList>

constexpr int kAddressBookMax = 100;

QString AddressBookPath();
// The lines of the file; empty when it does not exist.
QStringList ReadAddressBook();
// The entry for a recipient: "<" name ">" address.
QString AddressEntry(const QString& name, const QString& address);
// Puts entry on top unless an equal line (ignoring case) is there, keeps the
// newest kAddressBookMax lines and replaces the file atomically. False with
// error set when the file cannot be written.
bool RecordAddress(const QString& entry, QString* error);
// Splits a line into name and address; a line without ">" is all address.
void SplitAddressEntry(const QString& line, QString& name, QString& address);
