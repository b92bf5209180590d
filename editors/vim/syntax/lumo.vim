" Vim syntax file
" Language:   lumo animation command files (*.lmo)
" Install:    see editors/README.md
"
" The keywords and built-in function names below are checked against lumo's
" own tables by its unit tests: change them there first.

if exists("b:current_syntax")
  finish
endif

" Keywords, built-in names, PI and #include are recognised in any letter case.
syntax case ignore

syn keyword lumoStatement break continue do else epilog epilogue for if nextframe stop while
syn keyword lumoSetting   bfile ofile subchar
syn keyword lumoType      double float int var
syn keyword lumoConstant  pi
syn match   lumoInclude   "#include\>"

" A built-in name is a call only when "(" follows it: a variable may have the
" same name.
syn match lumoFunction "\<\%(abs\|acos\|asin\|atan\|ceil\|cos\|cosh\|cot\|csc\|deg\|exp\|fabs\|floor\|hav\|int\|ln\|log\|log10\|log2\|max\|min\|mod\|pulse\|rad\|round\|sec\|sel\|sin\|sinh\|sqrt\|step\|tan\|tanh\)\ze\s*("
syn match lumoFunction "\<\%(betai\|cheby\|ei1\|ei2\|eic1\|eic2\|erf\|fac\|gamma\|gammai\|gammaln\|normal\|npd\|parea\|t\)\ze\s*("
syn match lumoFunction "\<\%(linear\|linearf\|random\|spline\|splinef\)\ze\s*("
syn match lumoFunction "\<\%(bwrite\|close\|create\|fclose\|fprintf\|fread\|moredata\|open\|owrite\|print\|printf\|read\|write\)\ze\s*("

" Numbers: 12, 2.5, .5, 5., 1.5e2, 1.5d2, and fields joined by colons (1:30.5).
syn match lumoNumber "\v<\d+\.?\d*([eEdD][-+]?\d*)?(:(\d+\.?\d*|\.\d+)([eEdD][-+]?\d*)?)*"
syn match lumoNumber "\v\.\d+([eEdD][-+]?\d*)?"

" Variable names are case-sensitive.
syntax case match
syn keyword lumoPredefined curframe firstframe lastframe stepinc srand

" Strings end on their line. Inside them: escapes, substitution fields between
" backquotes (`x`, `###`, `(6.2f)x`, `OFILE`) and printf conversions.
syn region lumoString start=+"+ skip=+\\.+ end=+"+ end=+$+ oneline contains=lumoEscape,lumoField,lumoFormat
syn match  lumoEscape contained "\\\%(x\x\{1,3}\|.\)"
syn match  lumoField  contained "`[^`"]*`"
syn match  lumoFormat contained "%\%(%\|[-+ #0]*\%(\*\|\d\+\)\=\%(\.\%(\*\|\d\+\)\)\=[lL]\=[diouxXeEfFgGaAc]\)"

syn keyword lumoTodo contained TODO FIXME XXX
syn match   lumoLineComment "//.*$" contains=lumoTodo
syn region  lumoComment start="/\*" end="\*/" contains=lumoTodo

hi def link lumoStatement   Statement
hi def link lumoSetting     Keyword
hi def link lumoType        Type
hi def link lumoConstant    Constant
hi def link lumoInclude     Include
hi def link lumoFunction    Function
hi def link lumoNumber      Number
hi def link lumoPredefined  Identifier
hi def link lumoString      String
hi def link lumoEscape      SpecialChar
hi def link lumoField       Special
hi def link lumoFormat      SpecialChar
hi def link lumoTodo        Todo
hi def link lumoLineComment Comment
hi def link lumoComment     Comment

let b:current_syntax = "lumo"
