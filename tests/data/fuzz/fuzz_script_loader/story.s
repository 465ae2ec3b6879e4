// a story
#include "missing.s"
chapter main
{
	$a = 1;
	talk;
	f("x", 2);
}
scene talk
{
begin:
	cut inner
	{
		wait 1;
	}
	/* a /* nested */ comment */
	Print("{ not a block }");
	<PRE story>
	[first] ‚ ‚¢
	{ $b = 2; }
	[second]	Š¿Žš
	</PRE>
}
function f("$t", $n)
{
	while ($n < 3)
	{
		$n += 1;
	}
}
