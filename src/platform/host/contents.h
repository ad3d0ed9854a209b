// Host services beyond DOS: the companion database, content hashes, plain files read whole.
// The SQLite database kept beside a catalog (its file layer over the DOS services), the content
// hashes of files, and the bounded reading of a plain host file a user names (an import list),
// each behind a small interface so that only this folder sees the libraries' headers.
//
// This header gathers the folder's interfaces; a user includes the one it needs.
#pragma once

#include "platform/host/content_hash.h"
#include "platform/host/plain_file.h"
#include "platform/host/sqlite_db.h"
