/* Grammar of MultiTrackText. The actions declare a column reader per
   track-list entry and append each value to the bound track of its column. */
%define api.pure full
%expect 2  /* a TEXT after a text run extends that run */
%define api.prefix {tt}
%define api.value.type {char*}
%parse-param {CTrackText* tt}
%lex-param {CTrackText* tt}

%code requires {
class CTrackText;
}

%code {
#include <cstdlib>

#include "annotation/track_text.h"

/* The scanner and the error hook live in the class; the generated code
   renames yylex and yyerror, so they are reached through these. */
int ttScan(CTrackText* tt, char** value);
void ttReport(CTrackText* tt, const char* message);
static int ttlex(char** value, CTrackText* tt) { return ttScan(tt, value); }
static void tterror(CTrackText* tt, const char* message) { ttReport(tt, message); }

/* A failing action ends the parse with its result. */
#define TT_RUN(call)                  \
    do {                              \
        int32_t rc_ = (call);         \
        if (rc_ != 0) {               \
            tt->actionFailed(rc_);    \
            YYABORT;                  \
        }                             \
    } while (0)

#define TT_VALUE(text, special)                                                          \
    do {                                                                                 \
        int32_t rc_ = tt->defaultReading() ? 0                                           \
                                           : tt->addValue(tt->depth(), tt->column(), text, special); \
        free(text);                                                                      \
        if (rc_ != 0) {                                                                  \
            tt->actionFailed(rc_);                                                       \
            YYABORT;                                                                     \
        }                                                                                \
    } while (0)
}

%token SEG_OPEN SEG_CLOSE HDR_OPEN HDR_CLOSE LIST_OPEN LIST_CLOSE LIST_SEP
%token WORD TEXT VAL_EQ VAL_ZERO VAL_QUERY VAL_QUOTE VAL_EQEQ SLASH
%token HDR_SEP HDR_ASSIGN TRACKS_OPEN KEY_L KEY_C KEY_V QUOTE COL_SEP ALT_SEP

%destructor { free($$); } WORD TEXT VAL_EQ VAL_ZERO VAL_QUERY VAL_QUOTE VAL_EQEQ

%%

unit_text
    : group_seq
    | header_items
    | header body {
          TT_RUN(tt->endLevel(tt->depth()));
          if (tt->fullParse() && tt->depth() == 0) YYACCEPT;
      }
    ;

group_seq
    : group
    | group_seq group
    ;

group_begin
    : %empty { TT_RUN(tt->resetLevel(tt->depth())); }
    ;

group
    : SEG_OPEN group_begin body SEG_CLOSE { TT_RUN(tt->endLevel(tt->depth() + 1)); }
    | SEG_OPEN group_begin2 header body SEG_CLOSE { TT_RUN(tt->endLevel(tt->depth() + 1)); }
    ;

group_begin2
    : %empty { TT_RUN(tt->resetLevel(tt->depth())); }
    ;

body
    : columns
    | annotated_columns
    | annotated_columns columns
    ;

annotated_columns
    : columns bracket_list
    | annotated_columns columns bracket_list
    ;

columns
    : column
    | columns COL_SEP
    | columns COL_SEP column
    ;

column
    : column_item
    | column ALT_SEP alt_begin column_item
    ;

alt_begin
    : %empty { TT_RUN(tt->openAlternatives(tt->depth(), tt->column())); }
    ;

column_item
    : value_seq
    | special_value
    ;

special_value
    : VAL_EQ { TT_VALUE($1, true); }
    | VAL_ZERO { TT_VALUE($1, true); }
    | VAL_QUERY { TT_VALUE($1, true); }
    | VAL_QUOTE { TT_VALUE($1, true); }
    | VAL_EQEQ { TT_VALUE($1, true); }
    ;

value_seq
    : text_seq
    | group
    | value_seq text_seq
    | value_seq group
    ;

text_seq
    : TEXT { TT_VALUE($1, false); }
    | text_seq TEXT { TT_VALUE($2, false); }
    ;

header
    : HDR_OPEN header_items HDR_CLOSE { if (tt->headerOnly()) YYACCEPT; }
    ;

header_items
    : header_item
    | bracket_item
    | header_items HDR_SEP header_item
    | header_items HDR_SEP bracket_item
    ;

header_item
    : KEY_L HDR_ASSIGN WORD { free($3); }
    | KEY_C HDR_ASSIGN WORD { free($3); }
    | KEY_V HDR_ASSIGN WORD { free($3); }
    | TRACKS_OPEN track_list QUOTE
    | WORD HDR_ASSIGN WORD { free($1); free($3); }
    | WORD HDR_ASSIGN QUOTE WORD QUOTE { free($1); free($4); }
    | WORD HDR_ASSIGN LIST_OPEN brace_values LIST_CLOSE { free($1); }
    ;

track_list
    : track_entry
    | track_list ';' track_entry
    ;

track_entry
    : WORD {
          free($1);
          TT_RUN(tt->declareColumn(tt->depth(), tt->lastEntry()));
      }
    | WORD entry_suffix {
          free($1);
          TT_RUN(tt->declareColumn(tt->depth(), tt->lastEntry()));
      }
    ;

entry_suffix
    : alphabet
    | default
    | alphabet default
    ;

alphabet
    : '(' WORD ')' { free($2); }
    ;

default
    : '[' text_seq ']'
    | '[' special_value ']'
    ;

bracket_list
    : HDR_OPEN bracket_items HDR_CLOSE
    | error HDR_CLOSE { yyerrok; }
    ;

bracket_items
    : bracket_item
    | bracket_items HDR_SEP bracket_item
    ;

bracket_item
    : WORD { free($1); }
    | error HDR_SEP { yyerrok; }
    ;

brace_values
    : WORD { free($1); }
    | brace_values LIST_SEP WORD { free($3); }
    ;

%%
