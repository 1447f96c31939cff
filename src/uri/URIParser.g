// Lexer for one URI over UTF-8 bytes. Generated to C++ at build time; the
// recognised parts end up, widened and percent-decoded, in the result fields.

header "post_include_hpp" {
#include "common/Types.h"

#include <cstdint>
#include <string>
#include <vector>
}

header "post_include_cpp" {
#include "uri/Uri.h"
}

options {
    language = "Cpp";
    genHashLines = false;
}

class URIParser extends Lexer;

options {
    k = 1;
    charVocabulary = '\u0000'..'\uFFFE';
    caseSensitive = true;
    caseSensitiveLiterals = true;
    testLiterals = false;
}

{
public:
    Common::WString scheme;
    Common::WString userInfo;
    Common::WString host;
    std::int32_t port = -1;
    Common::WString path;
    Common::WString query;
    Common::WString fragment;

    void ResetResult();

    // Overrides of the scanner's: the matched text is kept while a syntactic
    // predicate is tried (the runtime drops it), so that IsIPV4Octet sees the
    // octet's digits there too; rewinding puts the text back as it was at
    // the mark. Not marked override, as the generated members are not.
    void consume();
    unsigned int mark();
    void rewind(unsigned int position);

private:
    static bool IsIPV4Octet(const std::string& text);
    static std::string ToLowerAscii(const std::string& text);
    static std::int32_t PortValue(const std::string& digits);
    static Common::WString Dec(const std::string& text);

    std::vector<std::string::size_type> markedTextLengths;
}

URI
    : s:SCHEME COLON h:HIER_PART ( QUESTION q:QUERY )? ( HASH f:FRAGMENT )?
        {
            scheme = Dec(s->getText());
            path = Dec(h->getText());
            if (q)
                query = Dec(q->getText());
            if (f)
                fragment = Dec(f->getText());
        }
    ;

protected LETTER : ALPHA | NON_ASCII ;
protected NON_ASCII : '\u0080'..'\uFFFE' ;
protected ALPHA : 'A'..'Z' | 'a'..'z' ;
protected AMPERSAND : '&' ;
protected EQUALS : '=' ;
protected STAR : '*' ;
protected AT : '@' ;
protected RBRACKET : ']' ;
protected LBRACKET : '[' ;
protected COLON : ':' ;
protected COMMA : ',' ;
protected TWO_DIGITS : DIGIT DIGIT ;
protected THREE_DIGITS : DIGIT DIGIT DIGIT ;
protected DIGIT : '0'..'9' ;
protected DOLLAR : '$' ;
protected DOT : '.' ;
protected EXCLAMATION : '!' ;

protected FRAGMENT
    : ( options { greedy = true; } : QUESTION | SLASH | PCHAR )*
    ;

protected HEXDIG : 'a'..'f' | 'A'..'F' | DIGIT ;

protected IP_LITERAL : LBRACKET RBRACKET ;

protected MINUS : '-' ;
protected HASH : '#' ;
protected RPAREN : ')' ;
protected LPAREN : '(' ;

protected PATH_ABEMPTY
    : ( options { greedy = true; } : SLASH SEGMENT )*
    ;

protected PATH_ABSOLUTE
    : SLASH ( options { greedy = true; } : SEGMENT_NZ ( options { greedy = true; } : SLASH SEGMENT )* )?
    ;

protected PATH_EMPTY
    :
    ;

protected PATH_ROOTLESS
    : SEGMENT_NZ ( options { greedy = true; } : SLASH SEGMENT )*
    ;

protected PCHAR
    : SUB_DELIMS | PCT_ENCODED | COLON | AT | UNRESERVED
    ;

protected PERCENT : '%' ;
protected PLUS : '+' ;

protected PORT
    : ( options { greedy = true; } : DIGIT )*
    ;

protected QUERY
    : ( options { greedy = true; } : QUESTION | SLASH | PCHAR )*
    ;

protected QUESTION : '?' ;

protected REG_NAME
    : ( options { greedy = true; } : PCT_ENCODED | SUB_DELIMS | UNRESERVED )*
    ;

protected SEGMENT
    : ( options { greedy = true; } : PCHAR )*
    ;

protected SEGMENT_NZ
    : ( options { greedy = true; } : PCHAR )+
    ;

protected SEMICOLON : ';' ;
protected APOSTROPHE : '\'' ;
protected FORWARD_SLASH : '/' ;
protected BACKSLASH : '\\' ;

protected SLASH : FORWARD_SLASH | BACKSLASH ;

protected VERTICAL_BAR : '|' ;
protected SPACE : ' ' ;

protected SUB_DELIMS
    : EXCLAMATION | DOLLAR | AMPERSAND | APOSTROPHE | LPAREN | RPAREN
    | STAR | PLUS | COMMA | SEMICOLON | EQUALS | VERTICAL_BAR
    ;

protected TILDE : '~' ;
protected UNDERSCORE : '_' ;

protected UNRESERVED
    : DIGIT | UNDERSCORE | TILDE | MINUS | DOT | SPACE | LETTER
    ;

protected USER
    : ( options { greedy = true; } : PCT_ENCODED | SUB_DELIMS | UNRESERVED )*
    ;

protected PASSWORD
    : ( options { greedy = true; } : COLON | PCT_ENCODED | SUB_DELIMS | UNRESERVED )*
    ;

protected AUTHORITY
    : ( ( USERINFO AT ) => USERINFO AT )? HOSTPORT
    ;

// Only the user name is kept; a password is matched and dropped.
protected USERINFO
    : u:USER { userInfo = Dec(u->getText()); }
        ( COLON PASSWORD
        | // nothing, when "@" follows
        )
    ;

protected HOSTPORT
    : h:HOST { host = Dec(ToLowerAscii(h->getText())); }
        ( COLON p:PORT { port = PortValue(p->getText()); } )?
    ;

protected PCT_ENCODED : PERCENT HEXDIG HEXDIG ;

protected HIER_PART
    : ( SLASH SLASH ) => SLASH! SLASH! AUTHORITY! PATH_ABEMPTY
    | PATH_ABSOLUTE
    | PATH_ROOTLESS
    | PATH_EMPTY
    ;

protected SCHEME
    : LETTER ( options { greedy = true; } : PLUS | MINUS | DOT | DIGIT | UNDERSCORE | LETTER )+
        { const std::string lowered = ToLowerAscii($getText); $setText(lowered); }
    ;

protected IPV4ADDRESS
    : octet1:DEC_OCTET { IsIPV4Octet(octet1->getText()) }?
        DOT octet2:DEC_OCTET { IsIPV4Octet(octet2->getText()) }?
        DOT octet3:DEC_OCTET { IsIPV4Octet(octet3->getText()) }?
        DOT octet4:DEC_OCTET { IsIPV4Octet(octet4->getText()) }?
    ;

protected DEC_OCTET
    : ( THREE_DIGITS ) => THREE_DIGITS
    | ( TWO_DIGITS ) => TWO_DIGITS
    | DIGIT
    ;

protected HOST
    : ( IPV4ADDRESS ) => IPV4ADDRESS
    | IP_LITERAL
    | ( REG_NAME ) => REG_NAME
    ;
