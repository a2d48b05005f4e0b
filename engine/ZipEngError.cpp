/*
 * Builds the exception's catalogue text, formatted with any argument, and keeps a UTF-8 copy that
 * what() points into.
 */
#include "ZipEngError.h"

#include "ZipEngMsg.h"

EZipEngine::EZipEngine(int id, bool display)
    : id_(id), display_(display), text_(zipmsg::text(id)), utf8_(text_.toUtf8()) {}

EZipEngine::EZipEngine(int id, int arg)
    : id_(id), display_(true), text_(zipmsg::format(id, arg)), utf8_(text_.toUtf8()) {}

EZipEngine::EZipEngine(int id, const QString& arg)
    : id_(id), display_(true), text_(zipmsg::format(id, arg)), utf8_(text_.toUtf8()) {}
