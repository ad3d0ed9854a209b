// The open-close span: between the open and the close of an operation on a set of files (a
// catalog's three), every record the store reads is held in memory and every change stays
// there, so a record is read at most once and written at most once per span. The commit writes
// the rollback journal (journal.h) first, then the changes, then deletes the journal; any abort
// before that delete leaves a journal that puts the files back as they were. Relies on the DOS
// file services; record_file.cpp routes the transfers of the span's files through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace tallivo::store {

// Rolls back what an earlier span left unfinished (a journal of that name, recover_files), then
// begins a span over the files, the first of which owns the journal; files of other names keep
// the direct transfers. A rollback that fails ends the program with the fatal report (the
// journal stays for the next run).
void begin_span(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files);
// The same for files known only by name: each bounded by what any record file can hold.
void begin_span(Store& store, const std::string& journal_name, const std::vector<std::string>& names);
// Writes what the span changed behind the journal and goes on with the span (its files stay
// open). True when committed (a span without changes writes nothing); false when the disk was
// full: everything is rolled back, the span ended, the files closed, io_status 240 and ok
// false. Any other failure ends the program with the fatal report.
bool commit_span(Store& store);
// commit_span, then the span ends: every file the span still holds is let go. Call after the
// span's files were closed.
bool end_span(Store& store);
// Ends the span without committing: whatever a commit under way had begun is rolled back, the
// files are closed and forgotten, the page buffers freed. For the fatal report, a full disk and
// a catalog that was only read.
void abandon_span(Store& store);

// Makes the open-close spans that follow one operation (a diskette filed whole or not at all,
// directory after directory): begin_span joins the span under way when it is of the same
// journal, and end_span commits nothing and keeps the files, until release_spans. Its closes'
// bytes are held in memory all along, so the files come out as the separate spans would leave
// them. abandon_span rolls the whole of it back; the hold itself stays until release_spans.
void hold_spans(Store& store);
// Ends the hold and the span held: committed (true), or on a full disk rolled back (false, as
// end_span). True as well when the span was abandoned meanwhile (nothing is left to commit).
bool release_spans(Store& store);

// Rolls back a journal left by an operation on these files that did not finish (journal.h's
// roll_back_journal, the names cut as the store binds them); the fatal report when that
// fails. A journal that cannot be applied is set aside and noted in set_aside_journals; the
// files then stay as they are.
void recover_files(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files);

// From now on, while this program holds the writer's lock, the journal's file is kept between
// commits: emptied (and with sync, that on the medium) when a commit ends, written again from its
// start by the next one. For a pass of many commits; drop_kept_journal ends it.
void keep_journal_file(Store& store);
// Ends keep_journal_file: the journal's file kept, if one is, is closed and deleted (with sync,
// its deletion on the medium). Called at the end of the pass, never while an error unwinds: a
// program stopped before it leaves the empty journal, which the next opener removes.
void drop_kept_journal(Store& store);

// --- For record_file.cpp -------------------------------------------------------------------------
// The span's file of that name, or nullptr when no span covers it.
SpanFile* span_file_named(Store& store, std::string_view name);
// Opens (create: empties) the file as the span sees it; the DOS error open or create would give.
platform::DosError span_open(Store& store, SpanFile& file, bool create, std::uint16_t record_length);
// One record n, record_length bytes, as the span holds it; count as a DOS transfer reports it.
platform::DosError span_read(Store& store, SpanFile& file, std::int32_t n, std::uint8_t* bytes, std::size_t& count);
// span_read without the copy: out points at the record as the span holds it (valid until the
// span's next change of that file).
platform::DosError span_view(Store& store, SpanFile& file, std::int32_t n, const std::uint8_t*& out,
                             std::size_t& count);
// Records 0 to count - 1, record_length bytes each, as span_read gives them one by one: the
// bytes the file had at the span's start read in one transfer, every record the span holds
// laid over them. bytes receives what was read; fewer than count records' worth when the file
// ends first (a record neither on disk nor held).
platform::DosError span_read_records(Store& store, SpanFile& file, std::int32_t count,
                                     std::vector<std::uint8_t>& bytes);
platform::DosError span_write(SpanFile& file, std::int32_t n, const std::uint8_t* bytes, std::size_t& count);
// span_write of a key index's page, packed with key_length only when its bytes are next read or
// committed: the slot keeps the page object itself.
platform::DosError span_write_page(SpanFile& file, std::int32_t n, const std::shared_ptr<IndexPage>& page,
                                   int key_length, std::size_t& count);

}  // namespace tallivo::store
